// The list's toolbar: add, remove the selection, search, export and read again from the server.
import type { Dispatch, RefObject } from 'react';
import { RefreshCw, Search } from 'lucide-react';
import { formatNumber, uiText } from '../../text';
import type { ListsAction } from './listsState';

export interface ListsToolbarProps {
  editable: boolean;
  busy: string | null;
  selected: number;
  search: string;
  total: number;
  searchField: RefObject<HTMLInputElement | null>;
  dispatch: Dispatch<ListsAction>;
  onRemove(): void;
  onExport(): void;
  onRefresh(): void;
}

export function ListsToolbar({ editable, busy, selected, search, total, searchField, dispatch, onRemove, onExport, onRefresh }: ListsToolbarProps) {
  return (
    <div className="lists-toolbar">
      <button
        className="btn"
        disabled={!editable || !!busy}
        title={editable ? uiText('Ajouter des adresses (F2)') : uiText('Seul le support peut modifier cette liste')}
        onClick={() => dispatch({ type: 'addShown', open: true })}
      >
        {uiText('Ajouter…')}
      </button>
      <button className="btn" disabled={!editable || selected === 0 || !!busy} title={uiText('Retirer la sélection (Suppr.)')} onClick={onRemove}>
        {selected > 0 ? uiText('Retirer ({n})', { n: formatNumber(selected) }) : uiText('Retirer')}
      </button>
      <span className="sep" />
      <span className="lists-search">
        <Search size={14} className="ico-dim" />
        <input
          ref={searchField}
          value={search}
          spellCheck={false}
          placeholder={uiText('Rechercher une adresse (Ctrl+F)')}
          onChange={(e) => dispatch({ type: 'searchTyped', text: e.target.value })}
        />
      </span>
      <span className="spacer" />
      <button className="btn" disabled={total === 0 || !!busy} onClick={onExport}>
        {uiText('Exporter…')}
      </button>
      <button className="btn" disabled={!!busy} title={uiText('Relire la liste sur le serveur')} onClick={onRefresh}>
        <RefreshCw size={14} className={busy === uiText('Actualisation…') ? 'spin' : undefined} /> {uiText('Actualiser')}
      </button>
    </div>
  );
}
