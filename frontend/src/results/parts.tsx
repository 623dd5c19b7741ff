// The pieces every results page is built from: the head with its note and actions, the sending
// chooser, the empty view, the pager and the criteria that start the pager again.
import { ChartNoAxesColumn, RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import type { SendingRow } from '../bridge/generated';
import { formatDateTime } from '../dates';
import { formatNumber, uiText } from '../text';
import { pagerOf, sendingLabel } from './model';

export function PageHead({
  title,
  subtitle,
  refreshedAt,
  children,
}: {
  title: string;
  subtitle: ReactNode;
  refreshedAt?: string | null;
  children?: ReactNode;
}) {
  const note = refreshedAt ? formatDateTime(refreshedAt, 'short') : '';
  return (
    <header className="rs-head">
      <div className="rs-titles">
        <h1>{title}</h1>
        <div className="muted">{subtitle}</div>
        {note && <div className="small dim rs-note">{uiText('Dernière actualisation : {date}', { date: note })}</div>}
      </div>
      <div className="rs-actions">{children}</div>
    </header>
  );
}

export function RefreshButton({ busy, onClick }: { busy: boolean; onClick(): void }) {
  return (
    <button className="btn" disabled={busy} onClick={onClick}>
      <RefreshCw size={14} className={busy ? 'spin' : undefined} />
      {uiText('Actualiser')}
    </button>
  );
}

/** Shown only when at least two sendings have results; the value is the local sending id. */
export function SendingChooser({
  sendings,
  value,
  onChange,
}: {
  sendings: SendingRow[];
  value: number | null;
  onChange(next: number | null): void;
}) {
  if (sendings.length < 2) return null;
  return (
    <select
      className="rs-chooser"
      aria-label={uiText('Envoi')}
      value={value === null ? '' : String(value)}
      onChange={(e) => onChange(e.target.value === '' ? null : Number(e.target.value))}
    >
      <option value="">{uiText('Tous les envois')}</option>
      {sendings.map((s) => (
        <option key={s.id} value={String(s.id)}>
          {sendingLabel(s)}
        </option>
      ))}
    </select>
  );
}

export function EmptyResults() {
  return (
    <div className="rs-empty">
      <ChartNoAxesColumn size={36} className="ico-dim" />
      <h2>{uiText('Pas encore de résultats')}</h2>
      <p className="muted">{uiText('Les résultats apparaîtront ici une fois la campagne envoyée.')}</p>
    </div>
  );
}

/** What a page shows while its send record is being read (nothing), or when no sending has results. */
export function NoResults({ reading, title, subtitle }: { reading: boolean; title: string; subtitle: ReactNode }) {
  if (reading) return <div className="results-page" />;
  return (
    <div className="results-page">
      <PageHead title={title} subtitle={subtitle} />
      <EmptyResults />
    </div>
  );
}

/** Wraps a criterion's setter so that changing it goes back to the first page. */
export function restarter(setOffset: (offset: number) => void) {
  return <T,>(set: (v: T) => void) =>
    (v: T) => {
      set(v);
      setOffset(0);
    };
}

export function PagerBar({ offset, total, onOffset }: { offset: number; total: number; onOffset(next: number): void }) {
  const p = pagerOf(offset, total);
  if (!p) return null;
  return (
    <div className="rs-pager">
      <button className="btn btn-small" disabled={!p.hasPrevious} onClick={() => onOffset(Math.max(0, offset - 100))}>
        {uiText('Précédents')}
      </button>
      <span className="small">
        {uiText('{from} à {to} sur {total}', { from: formatNumber(p.from), to: formatNumber(p.to), total: formatNumber(total) })}
      </span>
      <button className="btn btn-small" disabled={!p.hasNext} onClick={() => onOffset(offset + 100)}>
        {uiText('Suivants')}
      </button>
    </div>
  );
}
