// The card of the campaign's sendings, with the cancellation of those still to come.
import type { InfoSendReply, SendState, SendingRow } from '../../bridge/generated';
import { scheduledCancel } from '../../bridge';
import { formatDateTime } from '../../dates';
import { formatNumber, pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { kindLabel, statusLabel, stillToCome } from '../rules';

export interface HistoryPanelProps {
  send: SendState;
  busyNow: boolean;
  runBusy(label: string, action: () => Promise<void>): Promise<void>;
  applyReply(reply: InfoSendReply): void;
}

const count = (n: number | null | undefined) => (n === null || n === undefined ? '–' : formatNumber(n));

export function HistoryPanel({ send, busyNow, runBusy, applyReply }: HistoryPanelProps) {
  const toCome = send.sendings.filter((r) => stillToCome(r) && !!r.apiSendingId);
  const batchedHistory = send.sendings.some((r) => r.batchCount !== null && r.batchCount !== undefined);

  const cancelOne = async (row: SendingRow) => {
    const answer = await askUser({
      title: uiText("Annuler l'envoi planifié ?"),
      text: uiText("L'envoi « {name} » prévu le {date} ne partira pas.", {
        name: row.campaignName,
        date: formatDateTime(row.scheduledFor ?? null, 'short', '?'),
      }),
      warning: true,
      buttons: [
        { id: 'ok', label: uiText("Annuler l'envoi"), danger: true },
        { id: 'keep', label: uiText('Garder') },
      ],
    });
    if (answer !== 'ok' || !row.apiSendingId) return;
    const id = Number(row.apiSendingId);
    await runBusy(uiText('Annulation…'), async () => applyReply(await scheduledCancel(id)));
  };

  const cancelAll = async () => {
    const emails = toCome.reduce((sum, r) => sum + (r.nbOk ?? 0), 0);
    const n = toCome.length;
    const answer = await askUser({
      title: uiText('Annuler les tranches à venir ?'),
      text: pluralText(
        n,
        '{n} tranche planifiée ne partira pas ({emails}). Ses destinataires redeviendront « pas encore envoyés ».',
        '{n} tranches planifiées ne partiront pas ({emails}). Leurs destinataires redeviendront « pas encore envoyés ».',
        { emails: pluralText(emails, '{n} e-mail', '{n} e-mails') },
      ),
      warning: true,
      buttons: [
        { id: 'ok', label: uiText('Annuler les tranches'), danger: true },
        { id: 'keep', label: uiText('Garder') },
      ],
    });
    if (answer !== 'ok') return;
    await runBusy(uiText('Annulation…'), async () => {
      for (const row of toCome) applyReply(await scheduledCancel(Number(row.apiSendingId)));
    });
  };

  return (
    <section className="card sp-card">
      <div className="card-head">
        <h2>{uiText('Historique des envois')}</h2>
        {toCome.length > 1 && (
          <button className="btn btn-small" disabled={busyNow} onClick={() => void cancelAll()}>
            {uiText('Annuler les {n} tranches à venir', { n: formatNumber(toCome.length) })}
          </button>
        )}
      </div>
      {send.sendings.length === 0 ? (
        <p className="muted">{uiText('Aucun envoi pour cette campagne.')}</p>
      ) : (
        <table className="sp-history">
          <thead>
            <tr>
              <th>{uiText('Date')}</th>
              <th>{uiText('Type')}</th>
              {batchedHistory && <th>{uiText('Tranche')}</th>}
              <th>{uiText('Statut')}</th>
              <th className="num">{uiText('Demandés')}</th>
              <th className="num">{uiText('Acceptés')}</th>
              <th className="num">{uiText('Filtrés')}</th>
              <th className="num">{uiText('Invalides')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {send.sendings.map((r) => {
              const coming = stillToCome(r);
              return (
                <tr key={r.id} title={r.error || r.campaignName}>
                  <td>
                    {formatDateTime(r.requestedAt || null, 'short', '–')}
                    {r.status === 'scheduled' && r.scheduledFor && (
                      <span className="small muted"> {uiText('(prévu le {date})', { date: formatDateTime(r.scheduledFor) })}</span>
                    )}
                  </td>
                  <td>{kindLabel(r.kind)}</td>
                  {batchedHistory && <td>{r.batchIndex && r.batchCount ? `${r.batchIndex}/${r.batchCount}` : ''}</td>}
                  <td className={r.status === 'error' || r.status === 'partial' ? 'ko' : coming ? 'accent' : ''}>{statusLabel(r)}</td>
                  <td className="num">{count(r.nbRequested)}</td>
                  <td className="num">{count(r.nbOk)}</td>
                  <td className="num">{count(r.nbFiltered)}</td>
                  <td className="num">{count(r.nbInvalid)}</td>
                  <td>
                    {coming && (
                      <button className="btn btn-small" disabled={busyNow} onClick={() => void cancelOne(r)}>
                        {uiText('Annuler')}
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </section>
  );
}
