// "Envois planifiés": every scheduled sending of the account, whatever campaign it comes from,
// and the cancellation of one or several of them (their credit comes back).
import { CalendarClock } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { apiScheduled, apiScheduledCancel, errorText, type ScheduledSending } from '../bridge';
import { formatDateTime, parseServerDate } from '../dates';
import { formatNumber, pluralText, uiText } from '../text';
import { joinTexts } from '../textSources';
import { askUser } from '../ui/dialogs';
import { showNotice } from '../ui/notice';
import { AccountDialog, RefreshFooter } from './AccountDialog';

type Sending = ScheduledSending;

export interface ScheduledDialogProps {
  onClose(): void;
  applyInfo(info: unknown): void;
  /** Some sending was cancelled: the credit display follows. */
  onCancelled(): void;
}

const idOf = (s: Sending): number => s.SendingId;

/** The question asked before cancelling these sendings; the id of the confirming button is "ok". */
export function cancelQuestion(chosen: Sending[]) {
  const total = chosen.reduce((n, s) => n + s.NbMails, 0);
  const mails = pluralText(total, '{n} e-mail', '{n} e-mails');
  const one = chosen.length === 1;
  return {
    title: uiText('Annuler la planification ?'),
    text: one
      ? uiText('Annuler cet envoi planifié ({mails}) ? Il ne partira pas et son crédit vous est rendu.', { mails })
      : uiText('Annuler ces {count} envois planifiés ({mails}) ? Ils ne partiront pas et leur crédit vous est rendu.', {
          count: formatNumber(chosen.length),
          mails,
        }),
    warning: true,
    buttons: [
      { id: 'ok', label: one ? uiText("Annuler l'envoi") : uiText('Annuler les envois'), danger: true },
      { id: 'keep', label: one ? uiText('Le garder') : uiText('Les garder') },
    ],
  };
}

export function ScheduledDialog({ onClose, applyInfo, onCancelled }: ScheduledDialogProps) {
  const [list, setList] = useState<Sending[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [busy, setBusy] = useState(false);

  const read = useCallback(async () => {
    setError(null);
    try {
      const next = await apiScheduled();
      setList(next);
      const listed = new Set(next.map(idOf));
      setSelected((sel) => new Set([...sel].filter((id) => listed.has(id))));
    } catch (e) {
      setList((known) => known ?? []);
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void read();
  }, [read]);

  const cancel = async (ids: number[]) => {
    if (ids.length === 0 || !list) return;
    const chosen = list.filter((s) => ids.includes(idOf(s)));
    if ((await askUser(cancelQuestion(chosen))) !== 'ok') return;
    setBusy(true);
    try {
      const r = await apiScheduledCancel(ids);
      if (r.info) applyInfo(r.info);
      if (r.cancelled.length > 0) {
        onCancelled();
        showNotice(pluralText(r.cancelled.length, 'Envoi planifié annulé.', '{n} envois planifiés annulés.'));
      }
      if (r.errors.length > 0) showNotice(joinTexts(r.errors, ' '), true);
      await read();
    } catch (e) {
      showNotice(errorText(e), true);
    } finally {
      setBusy(false);
    }
  };

  const toggle = (id: number) =>
    setSelected((sel) => {
      const next = new Set(sel);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const all = !!list && list.length > 0 && list.every((s) => selected.has(idOf(s)));

  return (
    <AccountDialog
      icon={CalendarClock}
      title={uiText('Envois planifiés')}
      wide
      canClose={!busy}
      onClose={onClose}
      footer={
        <RefreshFooter busy={busy} onRefresh={() => void read()} onClose={onClose}>
          <button className="btn btn-danger" disabled={busy || selected.size === 0} onClick={() => void cancel([...selected])}>
            {uiText('Annuler la sélection')}
            {selected.size > 0 && ` (${formatNumber(selected.size)})`}
          </button>
        </RefreshFooter>
      }
    >
      <p className="acc-note">
        {uiText(
          "Les envois programmés de votre compte, toutes campagnes confondues (y compris celles préparées dans l'application web). Un envoi annulé ne part pas, et son crédit vous est rendu.",
        )}
      </p>
      {error && <div className="alert">{error}</div>}
      {list === null ? (
        <p className="muted">{uiText('Chargement…')}</p>
      ) : list.length === 0 ? (
        <p className="muted">{uiText('Aucun envoi planifié.')}</p>
      ) : (
        <table className="acc-table acc-scheduled">
          <thead>
            <tr>
              <th>
                <input
                  type="checkbox"
                  aria-label={uiText('Tout sélectionner')}
                  checked={all}
                  disabled={busy}
                  onChange={() => setSelected(all ? new Set() : new Set(list.map(idOf)))}
                />
              </th>
              <th>{uiText('Départ prévu')}</th>
              <th>{uiText('Campagne et objet')}</th>
              <th className="num">{uiText('E-mails')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {list.map((s) => {
              const id = idOf(s);
              const at = parseServerDate(s.ScheduledDateTime);
              const campaign = s.Campaign.trim();
              return (
                <tr key={id} className={selected.has(id) ? 'selected' : undefined} data-sending={id}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={uiText("Sélectionner l'envoi {id}", { id })}
                      checked={selected.has(id)}
                      disabled={busy}
                      onChange={() => toggle(id)}
                    />
                  </td>
                  <td className="nowrap">{at ? formatDateTime(at, 'medium') : s.ScheduledDateTime}</td>
                  <td>
                    {campaign ? <b>{campaign}</b> : <i className="muted">{uiText('(sans nom)')}</i>}
                    <div className="small muted">
                      {s.Subject} · {s.From}
                    </div>
                  </td>
                  <td className="num">{formatNumber(s.NbMails)}</td>
                  <td className="acc-act">
                    <button className="btn btn-small" disabled={busy} onClick={() => void cancel([id])}>
                      {uiText('Annuler')}
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </AccountDialog>
  );
}
