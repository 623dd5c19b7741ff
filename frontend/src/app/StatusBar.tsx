// The status bar: product and version, the open file, the busy label, the credit alerts, the
// recipient count and the API indicator.
import { Cloud, LoaderCircle, TriangleAlert } from 'lucide-react';
import { formatNumber, uiText } from '../text';
import type { CreditSummary } from './credit';
import type { DocInfo } from './flows';

export const PRODUCT_VERSION = '11.0.1';

export function fileTooltip(info: DocInfo): string {
  if (info.path) return info.path;
  if (info.cloud) {
    const folder = info.cloud.folder === '/' ? '' : info.cloud.folder.replace(/\/+$/, '');
    return uiText('Cloud : {path}', { path: `${folder}/${info.cloud.name}` });
  }
  return uiText('Pas encore enregistrée');
}

export function apiTooltip(account: Record<string, unknown> | null, error: string | null): string {
  if (error !== null) return uiText('API Ruvarivedo injoignable : {error}', { error });
  if (account) return uiText('API Ruvarivedo : {company}', { company: String(account.CompanyName ?? '') });
  return uiText('API Ruvarivedo injoignable');
}

export interface StatusBarProps {
  /** The open campaign's information; null on the home page, where no campaign is open. */
  info: DocInfo | null;
  busy: string | null;
  paused: string | null;
  credit: CreditSummary | null;
  expiring: string | null;
  account: Record<string, unknown> | null;
  accountError: string | null;
  onCredit(): void;
  lists: { text: string; tooltip: string; error: boolean } | null;
  onLists?(): void;
}

export function StatusBar(p: StatusBarProps) {
  const lit = p.account !== null && p.accountError === null;
  const c = p.credit;
  return (
    <footer className="statusbar">
      <span>Ruvarivedo Desktop {PRODUCT_VERSION}</span>
      {p.info && (
        <span className="sb-file" title={fileTooltip(p.info)}>
          {p.info.cloud && <Cloud size={13} className="ico-violet" />}
          {p.info.fileName}
          {p.info.dirty && ` ${uiText('(modifié)')}`}
        </span>
      )}
      <span className="spacer" />
      {p.busy && (
        <span className="sb-busy">
          <LoaderCircle size={13} className="spin" />
          {p.busy}
        </span>
      )}
      {p.lists && (
        <button className="sb-credit" title={p.lists.tooltip} onClick={p.onLists} disabled={!p.onLists}>
          {p.lists.text}
          {p.lists.error && <span className="ko"> {uiText('(erreur)')}</span>}
        </button>
      )}
      {p.paused && (
        <span className="warn" title={p.paused}>
          {uiText('Vérification des adresses : reprise demain')}
        </span>
      )}
      {c && c.alerts.length > 0 && (
        <button
          className="sb-credit warn"
          onClick={p.onCredit}
          title={[...c.alerts.map((a) => a.text), ...c.details, uiText('Cliquez pour gérer votre crédit.')].join('\n')}
        >
          <TriangleAlert size={13} />
          {uiText('Crédit : {credit}', { credit: c.label })}
          {p.expiring && ` · ${uiText('expire le {date}', { date: p.expiring })}`}
        </button>
      )}
      {p.info && <span>{uiText('Destinataires : {count}', { count: formatNumber(p.info.counts.total) })}</span>}
      <span className={`led${lit ? ' on' : ''}`} role="img" aria-label={apiTooltip(p.account, p.accountError)} title={apiTooltip(p.account, p.accountError)} />
    </footer>
  );
}
