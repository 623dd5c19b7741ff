// The 360° dialog's toolbar (period, search, minimum of recipients, refresh, export) and the
// banner of an active filter.
import type { Dispatch } from 'react';
import { Loader2 } from 'lucide-react';
import { NumberField } from '../../sending/NumberField';
import { formatNumber, isPlural, richText, uiText } from '../../text';
import { PERIODS } from '../stats360';
import type { Stats360Action, Stats360State } from './stats360State';

export interface Stats360ToolbarProps {
  state: Stats360State;
  dispatch: Dispatch<Stats360Action>;
  shownCount: number;
  onRefresh(): void;
  onExport(): void;
}

export function Stats360Toolbar({ state, dispatch, shownCount, onRefresh, onExport }: Stats360ToolbarProps) {
  const { months, loading, search, minRecipients, busy, campaigns } = state;
  const filtered = !!campaigns && shownCount < campaigns.length;
  return (
    <>
      <div className="s360-toolbar">
        <select
          aria-label={uiText('Période')}
          title={uiText('Période')}
          value={months}
          disabled={loading}
          onChange={(e) => dispatch({ type: 'periodChosen', months: Number(e.target.value) })}
        >
          {PERIODS.map((p) => (
            <option key={p.months} value={p.months}>
              {uiText(p.label)}
            </option>
          ))}
        </select>
        <input
          type="search"
          placeholder={uiText('Rechercher une campagne')}
          aria-label={uiText('Rechercher une campagne')}
          value={search}
          onChange={(e) => dispatch({ type: 'searchTyped', text: e.target.value })}
        />
        <label className="s360-min">
          {richText('Au moins {field} destinataires', {
            field: (
              <NumberField
                value={minRecipients}
                min={0}
                label={uiText('Nombre minimal de destinataires')}
                onCommit={(n) => dispatch({ type: 'minimumSet', recipients: n })}
              />
            ),
          })}
        </label>
        <span className="spacer" />
        <button className="btn" onClick={onRefresh}>
          {loading && <Loader2 size={14} className="spin" />}
          {uiText('Actualiser')}
        </button>
        <button className="btn" disabled={busy || shownCount === 0} onClick={onExport}>
          {uiText('Exporter la liste')}
        </button>
      </div>
      {filtered && campaigns && (
        <div className="info-banner s360-filter">
          <span>
            {richText(!isPlural(shownCount) ? '{filter} : {n} campagne affichée sur {total}.' : '{filter} : {n} campagnes affichées sur {total}.', {
              filter: <b>{uiText('Filtre actif')}</b>,
              n: formatNumber(shownCount),
              total: formatNumber(campaigns.length),
            })}
          </span>
          <button className="btn btn-small" onClick={() => dispatch({ type: 'filtersCleared' })}>
            {uiText('Afficher tout')}
          </button>
        </div>
      )}
    </>
  );
}
