// The "Connexion" button of the forms that read a pick list from the service before staging,
// with its spinner while the service answers.
import { Loader2 } from 'lucide-react';
import { uiTextIn } from '../../text';

export function ConnectButton(p: { disabled: boolean; loading: boolean; onConnect(): void }) {
  return (
    <span>
      <button type="button" className="btn btn-primary" disabled={p.disabled} onClick={p.onConnect}>
        {p.loading && <Loader2 size={14} className="spin" />} {uiTextIn('bouton', 'Connexion')}
      </button>
    </span>
  );
}
