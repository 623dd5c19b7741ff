// Where a campaign is opened from or saved to: this computer or the account's Cloud.
import { Cloud, Laptop } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { uiText } from '../text';
import { DialogHeader } from '../ui/dialogs';
import { Modal } from '../ui/Modal';

export type Place = 'local' | 'cloud';

export interface WhereDialogProps {
  kind: 'open' | 'save';
  name: string;
  preferCloud: boolean;
  onAnswer(place: Place | null): void;
}

export function WhereDialog(p: WhereDialogProps) {
  const localCard = useRef<HTMLButtonElement>(null);
  const cloudCard = useRef<HTMLButtonElement>(null);
  const cards = [localCard, cloudCard];
  useEffect(() => {
    const cards = [localCard, cloudCard];
    cards[p.preferCloud ? 1 : 0].current?.focus();
    // Taken before any other handler of the page.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        e.preventDefault();
        e.stopPropagation();
        cards[e.key === 'ArrowLeft' ? 0 : 1].current?.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [p.preferCloud]);
  const open = p.kind === 'open';
  const title = open ? uiText('Ouvrir une campagne') : uiText('Enregistrer la campagne');
  return (
    <Modal layer="host" className="where" label={title} onEscape={() => p.onAnswer(null)}>
      <DialogHeader title={title} onClose={() => p.onAnswer(null)} />
      <div className="where-body">
        <p>{open ? uiText('Où se trouve la campagne à ouvrir ?') : uiText('Où enregistrer « {name} » ?', { name: p.name })}</p>
        <div className="where-cards">
          <button ref={cards[0]} className="where-card" onClick={() => p.onAnswer('local')}>
            <Laptop size={32} className="ico-accent" />
            <b>{uiText('Sur cet ordinateur')}</b>
            <span className="muted small">
              {open
                ? uiText("Un fichier .ruvarivedo, ou une campagne de l'ancienne version (.emailing).")
                : uiText('Dans le dossier de votre choix, sur ce poste ou le réseau.')}
            </span>
          </button>
          <button ref={cards[1]} className="where-card" onClick={() => p.onAnswer('cloud')}>
            <Cloud size={32} className="ico-violet" />
            <b>{uiText('Dans le Cloud')}</b>
            <span className="muted small">
              {open
                ? uiText('Les campagnes rangées dans le Cloud de votre compte, anciennes comprises.')
                : uiText("Retrouvez-la depuis n'importe quel poste connecté à votre compte.")}
            </span>
          </button>
        </div>
      </div>
    </Modal>
  );
}
