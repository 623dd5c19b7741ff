// The bar of the active filters of the list (search, state, highlight), each with its removal,
// and how many rows they leave.
import { Search, X } from 'lucide-react';
import type { Finder, ViewSpec } from '../../bridge/generated';
import { formatNumber, pluralText, uiText } from '../../text';
import { finderActive } from '../finder';
import { highlightColour, stateLabel } from '../states';

export interface FilterBarProps {
  view: ViewSpec;
  viewLen: number;
  total: number;
  hlName(code: number): string;
  setFinder(finder: Finder | null): void;
  changeView(change: Partial<ViewSpec>): Promise<void>;
  /** A view change is on its way: `viewLen` still counts the rows of the view before it. */
  pending?: boolean;
}

export function FilterBar({ view, viewLen, total, hlName, setFinder, changeView, pending }: FilterBarProps) {
  return (
    <div className="rp-filters">
      {(finderActive(view.finder) || view.search !== '') && (
        <span className="rp-tag">
          <Search size={13} />
          {uiText('Recherche en cours')}
          <button type="button" className="chip-x" title={uiText('Effacer la recherche')} aria-label={uiText('Effacer la recherche')} onClick={() => setFinder(null)}>
            <X size={11} />
          </button>
        </span>
      )}
      {view.state && (
        <span className="rp-tag">
          {uiText('Uniquement : {state}', { state: stateLabel(view.state) })}
          <button type="button" className="chip-x" title={uiText('Retirer le filtre')} aria-label={uiText('Retirer le filtre')} onClick={() => void changeView({ state: null })}>
            <X size={11} />
          </button>
        </span>
      )}
      {view.highlight && (
        <span className="rp-tag">
          <span className="swatch" style={{ background: highlightColour(view.highlight) }} />
          {uiText('Surlignées : {name}', { name: hlName(view.highlight) })}
          <button type="button" className="chip-x" title={uiText('Retirer le filtre')} aria-label={uiText('Retirer le filtre')} onClick={() => void changeView({ highlight: null })}>
            <X size={11} />
          </button>
        </span>
      )}
      <span className="muted small rp-count" aria-live="polite" aria-busy={!!pending}>
        {pending ? uiText('Recherche…') : pluralText(viewLen, '{n} ligne sur {total}', '{n} lignes sur {total}', { total: formatNumber(total) })}
      </span>
    </div>
  );
}
