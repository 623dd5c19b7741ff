// The page of a campaign with no recipient yet: how to begin.
import { Users } from 'lucide-react';
import { uiText } from '../../text';

export function EmptyList({ canImport, onImport, onAdd }: { canImport: boolean; onImport(): void; onAdd(): void }) {
  return (
    <div className="rp-empty" onContextMenu={(e) => e.preventDefault()}>
      <Users size={56} className="ico-dim" />
      <h2>{uiText('Aucun destinataire')}</h2>
      <p className="muted">{uiText('Importez une liste, collez des adresses ou ajoutez une ligne (F2) pour commencer cette campagne.')}</p>
      <div className="row-gap">
        <button type="button" className="btn btn-primary" disabled={!canImport} onClick={onImport}>
          {uiText('Importer des destinataires')}
        </button>
        <button type="button" className="btn" onClick={onAdd}>
          {uiText('Ajouter une ligne')}
        </button>
      </div>
    </div>
  );
}
