// The 360° dialog's table of campaigns: ticks, sortable headers, rates and the report link.
import type { Dispatch } from 'react';
import { ExternalLink } from 'lucide-react';
import type { Stats360Campaign } from '../../bridge/generated';
import { formatDate } from '../../dates';
import { formatNumber, uiText } from '../../text';
import { RATES, formatRate, rateDetail, rateOf, sourceLabel, type SortKey, type SortState } from '../stats360';
import type { Stats360Action } from './stats360State';

export interface CampaignsTableProps {
  shown: Stats360Campaign[];
  ticked: Set<string>;
  sort: SortState;
  dispatch: Dispatch<Stats360Action>;
  onReport(c: Stats360Campaign): void;
}

export function CampaignsTable({ shown, ticked, sort, dispatch, onReport }: CampaignsTableProps) {
  const allTicked = shown.length > 0 && shown.every((c) => ticked.has(c.id));
  const header = (key: SortKey, label: string, tip?: string, num = true) => (
    <th key={key} className={num ? 'num' : undefined} title={tip}>
      <button className="s360-sort" onClick={() => dispatch({ type: 'sortedBy', key })}>
        {label}
        {sort.key === key && (sort.desc ? ' ▾' : ' ▴')}
      </button>
    </th>
  );
  return (
    <div className="s360-table-wrap">
      <table className="acc-table s360-table">
        <thead>
          <tr>
            <th>
              <input
                type="checkbox"
                aria-label={uiText('Tout cocher')}
                checked={allTicked}
                onChange={() => dispatch({ type: 'shownToggled', ids: shown.map((c) => c.id), tick: !allTicked })}
              />
            </th>
            {header('name', uiText('Campagne'), undefined, false)}
            {header('lastAt', uiText('Dernier envoi'), uiText('Date du dernier envoi (tranche) de la campagne'), false)}
            {header('sendings', uiText('Envois'), uiText("Nombre d'envois (tranches)"))}
            {header('recipients', uiText('Destinataires'))}
            {RATES.map((rate) => header(rate.key, uiText(rate.label), uiText(rate.tip)))}
            <th />
          </tr>
        </thead>
        <tbody>
          {shown.map((c) => (
            <tr key={c.id} className={ticked.has(c.id) ? 'selected' : undefined} data-campaign={c.id}>
              <td>
                <input
                  type="checkbox"
                  aria-label={uiText('Cocher {name}', { name: c.name })}
                  checked={ticked.has(c.id)}
                  onChange={() => dispatch({ type: 'tickToggled', id: c.id })}
                />
              </td>
              <td>
                <b>{c.name}</b>
                {c.source && <span className="small muted"> · {sourceLabel(c.source)}</span>}
              </td>
              <td
                className="nowrap"
                title={c.firstAt && c.firstAt !== c.lastAt ? uiText('Premier envoi : {date}', { date: formatDate(c.firstAt, 'medium') }) : undefined}
              >
                {formatDate(c.lastAt, 'medium')}
              </td>
              <td className="num">{formatNumber(c.sendings.length)}</td>
              <td className="num">{formatNumber(c.recipients)}</td>
              {RATES.map((rate) => {
                const v = rateOf(c, rate.key);
                return (
                  <td key={rate.key} className="num" title={rateDetail(c, rate.key)}>
                    {v === null && rate.key === 'open' ? <span className="muted nowrap">{uiText('non mesuré')}</span> : formatRate(v)}
                  </td>
                );
              })}
              <td className="acc-act">
                <button
                  className="icon-btn"
                  title={uiText('Ouvrir le rapport dans le navigateur')}
                  aria-label={uiText('Rapport de {name}', { name: c.name })}
                  onClick={() => onReport(c)}
                >
                  <ExternalLink size={15} />
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
