// The ribbon's block of the account's remaining credit, with its alerts and details on hover.
import { uiText } from '../../text';
import type { CreditSummary } from '../credit';

export function CreditBlock({ credit, expiring, accountError }: { credit: CreditSummary | null; expiring: string | null; accountError: string | null }) {
  return (
    <div
      className={`rb-credit${credit && credit.alerts.length > 0 ? ' warn' : ''}`}
      title={accountError ?? (credit ? [...credit.alerts.map((a) => a.text), ...credit.details].join('\n') : '')}
    >
      <span className="muted">{uiText('Crédit restant :')}</span>
      <b>{credit ? credit.label : '–'}</b>
      {expiring && <span className="small">{uiText('expire le {date}', { date: expiring })}</span>}
    </div>
  );
}
