// "Options du message": the reply-to address (part of the message, handed back to the page), the
// message's expiry and the UTM parameters added to its links at sending time.
import { Settings } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { emailValid, errorText, messageOptionsGet, messageOptionsSet } from '../bridge';
import type { DocInfo, MessageOptions, MessageOptionsReply, Utm } from '../bridge/generated';
import { fromLocalInput, toLocalInput, toZonedIso, zoneLabel } from '../dates';
import { HELP_SITE, openLink } from '../app/support';
import { currentLocale, isPlural, markText, richText, uiText } from '../text';
import { MessageDialog } from './MessageDialog';

export interface SenderLists {
  ok: string[];
  pending: string[];
}

export interface OptionsDialogProps {
  replyTo: string | null;
  senders: SenderLists | null;
  onReplyTo(replyTo: string | null): void;
  onInfo(info: DocInfo): void;
  onToast(text: string, long?: boolean): void;
  onClose(): void;
}

type ExpiryMode = 'none' | 'date' | 'days';
export type ReplyStatus = 'ok' | 'pending' | 'unknown';

const allows = (list: string[], address: string) => {
  const a = address.trim().toLowerCase();
  const domain = a.slice(a.lastIndexOf('@') + 1);
  return list.some((e) => {
    const s = e.trim().toLowerCase();
    return s === a || s === `*@${domain}`;
  });
};

/** Whether the account lets the address receive the replies (domain-wide entries count). */
export function replyStatus(address: string, senders: SenderLists | null): ReplyStatus {
  if (!senders || address.trim() === '') return 'ok';
  if (allows(senders.ok, address)) return 'ok';
  if (allows(senders.pending, address)) return 'pending';
  return 'unknown';
}

/** Spaces removed, a comma read as a point, rounded and kept within 1 to 365; else the previous value. */
export function readDays(text: string, previous: number): number {
  const t = text.replace(/\s/g, '').replace(',', '.');
  const n = t === '' ? NaN : Number(t);
  if (!Number.isFinite(n)) return previous;
  return Math.min(365, Math.max(1, Math.round(n)));
}

const DAY_FORMS = [
  markText("{days} jour après l'envoi (compté depuis le départ de chaque tranche)"),
  markText("{days} jours après l'envoi (compté depuis le départ de chaque tranche)"),
];

const helpPage = () =>
  `${HELP_SITE.replace(/\/+$/, '')}/${currentLocale()}/faq/${
    currentLocale() === 'en'
      ? 'ruvarivedo/how-to-add-an-expiration-date-to-your-messages'
      : 'ruvarivedo/comment-ajouter-une-date-d-expiration-a-vos-messages'
  }/`;

const NO_UTM: Utm = { enabled: false, source: null, medium: null, campaign: null };

export function OptionsDialog({ replyTo, senders, onReplyTo, onInfo, onToast, onClose }: OptionsDialogProps) {
  const [loaded, setLoaded] = useState<MessageOptionsReply | null>(null);
  const [utm, setUtm] = useState<Utm>(NO_UTM);
  const [mode, setMode] = useState<ExpiryMode>('none');
  const [date, setDate] = useState('');
  const [days, setDays] = useState(30);
  const [daysText, setDaysText] = useState('30');
  const [ticked, setTicked] = useState(!!replyTo);
  const [reply, setReply] = useState(replyTo ?? '');
  const [syntaxOk, setSyntaxOk] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const replyBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    messageOptionsGet().then(
      (r) => {
        const o = r.options;
        setLoaded(r);
        setUtm(o.utm);
        if (o.expiresAt) {
          setMode('date');
          const at = new Date(o.expiresAt);
          if (!Number.isNaN(at.getTime())) setDate(toLocalInput(at));
        } else if (o.expiresAfterDays) {
          setMode('days');
          setDays(o.expiresAfterDays);
          setDaysText(String(o.expiresAfterDays));
        }
      },
      (e) => {
        onToast(errorText(e), true);
        onClose();
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once, when the dialog opens
  }, []);

  // The address's syntax, 300 ms after the text last changed; a failed check counts as valid.
  useEffect(() => {
    const text = reply.trim();
    if (text === '') {
      setSyntaxOk(true);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      emailValid(text).then(
        (v) => current && setSyntaxOk(v !== false),
        () => current && setSyntaxOk(true),
      );
    }, 300);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [reply]);

  useEffect(() => {
    if (ticked && reply === '') replyBox.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the box takes the focus only when it is ticked, not on each key
  }, [ticked, loaded]);

  const status: ReplyStatus = ticked && syntaxOk ? replyStatus(reply, senders) : 'ok';
  const replyWarning = !ticked
    ? null
    : !syntaxOk
      ? uiText("Adresse invalide : l'envoi sera bloqué tant qu'elle n'est pas corrigée.")
      : status === 'pending'
        ? uiText(
            "Cette adresse attend sa validation : l'envoi sera bloqué tant que vous n'aurez pas cliqué sur le lien reçu dans cette boîte.",
          )
        : status === 'unknown'
          ? uiText(
              "Cette adresse n'est pas un expéditeur autorisé : l'envoi sera bloqué. Ajoutez-la avec le bouton « Gérer… » de l'expéditeur, sur la page Message.",
            )
          : null;

  const commitDays = () => {
    const next = readDays(daysText, days);
    setDays(next);
    setDaysText(String(next));
    return next;
  };

  const save = async () => {
    if (!loaded) return;
    const dayCount = mode === 'days' ? commitDays() : days;
    let expiresAt: string | null = null;
    if (mode === 'date') {
      const at = fromLocalInput(date);
      if (!at) {
        setError(uiText("Choisissez la date d'expiration."));
        return;
      }
      expiresAt = toZonedIso(at);
    }
    const nextReply = ticked ? reply.trim() : null;
    if (ticked && !nextReply) {
      setError(uiText("Saisissez l'adresse de réponse, ou décochez la case."));
      return;
    }
    const options: MessageOptions = {
      ...loaded.options,
      expiresAt,
      expiresAfterDays: mode === 'days' ? dayCount : null,
      utm,
    };
    setSaving(true);
    setError(null);
    try {
      onInfo(await messageOptionsSet(options));
      if (nextReply !== (replyTo ?? null)) onReplyTo(nextReply);
      onToast(uiText('Options du message enregistrées.'));
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const utmField = (key: 'source' | 'medium' | 'campaign', label: string, placeholder: string) => (
    <label className="opt-row">
      <span>{label}</span>
      <input
        className="wide-input"
        disabled={loaded?.utmLocked}
        placeholder={placeholder}
        value={utm[key] ?? ''}
        onChange={(e) => setUtm({ ...utm, [key]: e.target.value === '' ? null : e.target.value })}
      />
    </label>
  );

  const suggestions = (senders?.ok ?? []).filter((s) => !s.startsWith('*@'));

  return (
    <MessageDialog
      icon={Settings}
      title={uiText('Options du message')}
      className="options-dialog"
      canClose={!saving}
      onClose={onClose}
      footer={
        <>
          <span className="spacer" />
          <button className="btn" disabled={saving} onClick={onClose}>
            {uiText('Annuler')}
          </button>
          <button className="btn btn-primary" disabled={saving || !loaded} onClick={() => void save()}>
            {uiText('Enregistrer')}
          </button>
        </>
      }
    >
      {loaded && (
        <>
          <section className="opt-section">
            <h3 className="md-heading">{uiText('Adresse de réponse')}</h3>
            <p className="hint">
              {uiText(
                "Les réponses des destinataires seront adressées à cette adresse plutôt qu'à l'adresse d'expéditeur. Par sécurité, elle doit elle aussi faire partie de vos expéditeurs autorisés.",
              )}
            </p>
            <label className="radio">
              <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />
              <span>{uiText('Recevoir les réponses à une autre adresse')}</span>
            </label>
            {ticked && (
              <>
                <input
                  ref={replyBox}
                  className={`wide-input${replyWarning ? ' invalid' : ''}`}
                  type="email"
                  list="opt-reply-suggestions"
                  aria-label={uiText('Adresse de réponse')}
                  value={reply}
                  onChange={(e) => setReply(e.target.value)}
                />
                <datalist id="opt-reply-suggestions">
                  {suggestions.map((s) => (
                    <option key={s} value={s} />
                  ))}
                </datalist>
                {replyWarning && <div className="small ko">{replyWarning}</div>}
              </>
            )}
          </section>

          <section className="opt-section">
            <h3 className="md-heading">{uiText("Date d'expiration")}</h3>
            <p className="hint">
              {uiText(
                "Indiquez à partir de quand votre message n'a plus d'intérêt : les messageries qui le prennent en charge peuvent le supprimer ensuite (initiative Email Expiration Date, moins de données stockées).",
              )}{' '}
              <button className="btn-link" onClick={() => void openLink(helpPage())}>
                {uiText('En savoir plus')}
              </button>
            </p>
            <label className="radio">
              <input type="radio" name="expiry" checked={mode === 'none'} onChange={() => setMode('none')} />
              <span>{uiText('Aucune expiration')}</span>
            </label>
            <label className="radio">
              <input type="radio" name="expiry" checked={mode === 'date'} onChange={() => setMode('date')} />
              <span className="opt-inline">
                {richText('Le {date} {zone}', {
                  date: (
                    <input
                      type="datetime-local"
                      aria-label={uiText("Date d'expiration")}
                      disabled={mode !== 'date'}
                      value={date}
                      onChange={(e) => setDate(e.target.value)}
                    />
                  ),
                  zone: <span className="small muted">({zoneLabel()})</span>,
                })}
              </span>
            </label>
            <label className="radio">
              <input type="radio" name="expiry" checked={mode === 'days'} onChange={() => setMode('days')} />
              <span className="opt-inline">
                {richText(
                  DAY_FORMS[isPlural(days) ? 1 : 0],
                  {
                    days: (
                      <input
                        className="w-num"
                        inputMode="decimal"
                        aria-label={uiText('Nombre de jours')}
                        disabled={mode !== 'days'}
                        value={daysText}
                        onChange={(e) => setDaysText(e.target.value)}
                        onBlur={commitDays}
                        onKeyDown={(e) => {
                          if (e.key === 'Enter') commitDays();
                          else if (e.key === 'Escape') {
                            e.stopPropagation();
                            setDaysText(String(days));
                          }
                        }}
                      />
                    ),
                  },
                )}
              </span>
            </label>
          </section>

          <section className="opt-section">
            <h3 className="md-heading">{uiText('Suivi des visites sur votre site (UTM)')}</h3>
            <p className="hint">
              {uiText(
                'Ajoute aux liens du message les paramètres lus par Google Analytics ou Matomo : les visites venues de la campagne s\'y reconnaissent. Les liens de désabonnement et ceux déjà marqués restent intacts.',
              )}
            </p>
            <label className="radio">
              <input
                type="checkbox"
                disabled={loaded.utmLocked}
                checked={utm.enabled}
                onChange={(e) => setUtm({ ...utm, enabled: e.target.checked })}
              />
              <span>{uiText('Ajouter les paramètres UTM aux liens')}</span>
            </label>
            {utm.enabled && (
              <div className="opt-utm">
                {utmField('source', uiText('Source :'), 'Ruvarivedo')}
                {utmField('medium', uiText('Support :'), 'e-mail')}
                {utmField('campaign', uiText('Campagne :'), loaded.defaultCampaign)}
              </div>
            )}
            {loaded.utmLocked && (
              <p className="small muted">
                {uiText('Figés depuis le premier envoi : les changer couperait chaque lien en deux dans les rapports.')}
              </p>
            )}
          </section>
          {error && <div className="small ko">{error}</div>}
        </>
      )}
    </MessageDialog>
  );
}
