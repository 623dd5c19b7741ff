// "Expéditeurs": the sender addresses of the account, validated or waiting for the click in their
// validation e-mail; adding one sends that e-mail, removing one asks first.
import { Mail, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiSenderAdd, apiSenderRemove, apiSendersForm, errorText } from '../bridge';
import { uiText } from '../text';
import { confirmDanger } from '../ui/dialogs';
import { showNotice } from '../ui/notice';
import { AccountDialog, RefreshFooter } from './AccountDialog';
import { AddForm } from './AddForm';

export interface SendersDialogProps {
  /** The sender address of the open campaign's message, if any. */
  suggested: string | null;
  /** The signed-in user's address: the placeholder uses its domain. */
  userEmail: string | null;
  onClose(): void;
}

const norm = (s: string) => s.trim().toLowerCase();

/** An example address on the user's own domain. */
export function exampleSender(userEmail: string | null): string {
  const at = userEmail ? userEmail.lastIndexOf('@') : -1;
  const domain = userEmail && at > 0 ? userEmail.slice(at + 1) : 'mon-entreprise.fr';
  return `contact@${domain}`;
}

export function SendersDialog({ suggested, userEmail, onClose }: SendersDialogProps) {
  const [input, setInput] = useState(suggested ?? '');
  const inputRef = useRef(input);
  inputRef.current = input;
  const [lists, setLists] = useState<{ ok: string[]; pending: string[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  const read = useCallback(async () => {
    try {
      const r = await apiSendersForm();
      const next = { ok: r.ok.map(String), pending: r.pending.map(String) };
      setLists(next);
      setError(null);
      // A suggestion already on the account is not offered again.
      const s = suggested ? norm(suggested) : '';
      if (s && [...next.ok, ...next.pending].some((e) => norm(e) === s) && norm(inputRef.current) === s) setInput('');
    } catch (e) {
      setLists((known) => known ?? { ok: [], pending: [] });
      setError(errorText(e));
    }
  }, [suggested]);

  useEffect(() => {
    field.current?.focus();
    void read();
  }, [read]);

  const add = async () => {
    const email = input.trim();
    if (!email || busy) return;
    setBusy(true);
    try {
      await apiSenderAdd(email);
      setError(null);
      showNotice(
        uiText(
          'Expéditeur {email} ajouté. Un e-mail de validation lui a été envoyé : il sera utilisable une fois le lien de cet e-mail cliqué.',
          { email },
        ),
        true,
      );
      setInput('');
      await read();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (email: string) => {
    const ok = await confirmDanger(
      uiText('Supprimer cet expéditeur ?'),
      uiText(
        '{email} ne pourra plus servir d\'expéditeur à vos campagnes, jusqu\'à un nouvel ajout et une nouvelle validation.',
        { email },
      ),
      uiText('Supprimer'),
    );
    if (!ok) return;
    setBusy(true);
    try {
      await apiSenderRemove(email);
      showNotice(uiText('Expéditeur {email} supprimé.', { email }));
      await read();
    } catch (e) {
      showNotice(errorText(e), true);
    } finally {
      setBusy(false);
    }
  };

  const rows = lists ? [...lists.ok.map((e) => [e, true] as const), ...lists.pending.map((e) => [e, false] as const)] : [];
  return (
    <AccountDialog
      icon={Mail}
      title={uiText('Expéditeurs')}
      canClose={!busy}
      onClose={onClose}
      footer={
        <RefreshFooter
          busy={busy}
          refreshTitle={uiText('Relire la liste (après avoir validé une adresse)')}
          onRefresh={() => void read()}
          onClose={onClose}
        />
      }
    >
      <p className="acc-note">
        {uiText(
          "Les adresses depuis lesquelles vos campagnes peuvent partir. Après l'ajout, un e-mail de validation est envoyé à l'adresse : elle n'est utilisable qu'une fois le lien de cet e-mail cliqué.",
        )}
      </p>
      <AddForm
        field={field}
        type="email"
        value={input}
        placeholder={exampleSender(userEmail)}
        label={uiText('Adresse de l\'expéditeur')}
        busy={busy}
        adding={busy}
        submitText={uiText('Ajouter')}
        onChange={setInput}
        onAdd={() => void add()}
      />
      {error && <div className="alert">{error}</div>}
      {lists === null ? (
        <p className="muted">{uiText('Chargement…')}</p>
      ) : rows.length === 0 ? (
        <p className="muted">{uiText('Aucun expéditeur pour l\'instant.')}</p>
      ) : (
        <table className="acc-table">
          <tbody>
            {rows.map(([email, ok]) => (
              <tr key={(ok ? 'ok:' : 'p:') + email}>
                <td className="acc-mono">{email}</td>
                <td>
                  <span className={`chip ${ok ? 'ok' : 'warn'}`}>
                    {ok ? uiText('Validé') : uiText('En attente de validation')}
                  </span>
                </td>
                <td className="acc-act">
                  <button
                    className="icon-btn"
                    disabled={busy}
                    aria-label={uiText('Supprimer {name}', { name: email })}
                    title={uiText('Supprimer')}
                    onClick={() => void remove(email)}
                  >
                    <Trash2 size={15} />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </AccountDialog>
  );
}
