// "Aperçu du message": the message as one recipient of the displayed list will receive it, filled
// by the core, stepping from recipient to recipient. Only the latest request's answer is shown.
import { ChevronFirst, ChevronLast, ChevronLeft, ChevronRight, Monitor, Paperclip, Smartphone, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, messagePreview, previewAttachmentOpen } from '../bridge';
import type { MessagePreview } from '../bridge/generated';
import { stateLabel } from '../recipients/states';
import { formatNumber, pluralText, uiText } from '../text';
import { readTypedInteger } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { useQuery } from '../ui/useQuery';
import { MessageFrame } from './MessageFrame';
import { sizeText } from './sizes';

export interface PreviewDialogProps {
  index: number;
  onClose(): void;
}

export function PreviewDialog({ index, onClose }: PreviewDialogProps) {
  const [preview, setPreview] = useState<MessagePreview | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [number, setNumber] = useState(formatNumber(index + 1));
  const [mobile, setMobile] = useState(false);
  const shown = useRef<MessagePreview | null>(null);
  shown.current = preview;

  // Each move asks again, even for the recipient shown (its number typed again).
  const [wanted, setWanted] = useState({ at: index, round: 0 });
  const go = useCallback((at: number) => setWanted((w) => ({ at, round: w.round + 1 })), []);
  useEffect(() => {
    if (wanted.at !== index) go(index);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new index from the page moves the preview, not a move inside it
  }, [index]);
  useQuery(() => messagePreview(Math.max(0, Math.floor(wanted.at))), JSON.stringify(wanted), {
    onAnswer: (p) => {
      setPreview(p);
      setLoaded(true);
      if (p) setNumber(formatNumber(p.index + 1));
      setError(null);
    },
    onFail: (e) => {
      setLoaded(true);
      setError(errorText(e));
    },
  });

  const step = (delta: number) => {
    const p = shown.current;
    if (p) go(Math.min(Math.max(0, p.index + delta), Math.max(0, p.total - 1)));
  };
  const toNumber = () => {
    const p = shown.current;
    const n = readTypedInteger(number) ?? 0;
    if (p) go(Math.min(Math.max(1, n), Math.max(1, p.total)) - 1);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
      if (e.key === 'ArrowLeft') step(-1);
      else if (e.key === 'ArrowRight') step(1);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  const open = async (id: number | null) => {
    const p = shown.current;
    if (!p) return;
    try {
      await previewAttachmentOpen(p.index, id);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const p = preview;
  const first = !p || p.index <= 0;
  const last = !p || p.index >= p.total - 1;
  const from = p ? (p.fromName ? `${p.fromName} <${p.fromEmail}>` : p.fromEmail) : '';

  return (
    <Modal className="preview-dialog" label={uiText('Aperçu du message')} onEscape={onClose}>
      <div className="dialog-head">
        <span>{uiText('Aperçu du message')}</span>
        <span className="spacer" />
        <button
          className={`icon-btn${!mobile ? ' on' : ''}`}
          title={uiText('Largeur ordinateur')}
          aria-label={uiText('Largeur ordinateur')}
          aria-pressed={!mobile}
          onClick={() => setMobile(false)}
        >
          <Monitor size={16} />
        </button>
        <button
          className={`icon-btn${mobile ? ' on' : ''}`}
          title={uiText('Largeur mobile')}
          aria-label={uiText('Largeur mobile')}
          aria-pressed={mobile}
          onClick={() => setMobile(true)}
        >
          <Smartphone size={16} />
        </button>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="preview-body">
        {error && <div className="banner warn">{error}</div>}
        {!p ? (
          loaded && <div className="empty-note muted">{uiText('Aucun destinataire dans la liste affichée.')}</div>
        ) : (
          <>
            <div className="preview-head">
              <div className="ph-lines">
                <div className="ph-line">
                  <span className="ph-label">{uiText('De')}</span>
                  {from ? <span>{from}</span> : <i className="muted">{uiText('(expéditeur non choisi)')}</i>}
                </div>
                {p.replyTo && (
                  <div className="ph-line">
                    <span className="ph-label">{uiText('Réponse')}</span>
                    <span>{p.replyTo}</span>
                  </div>
                )}
                <div className="ph-line">
                  <span className="ph-label">{uiText('À')}</span>
                  <span>{p.email || uiText('(sans adresse)')}</span>
                </div>
                <div className="ph-line">
                  <span className="ph-label">{uiText('Objet')}</span>
                  <b>{p.subject || uiText('(sans objet)')}</b>
                </div>
                {p.attachments.length > 0 && (
                  <div className="ph-line">
                    <span className="ph-label">{uiText('Pièces jointes')}</span>
                    <span className="ph-files">
                      {p.attachments.map((a, i) =>
                        a.problem ? (
                          <i key={i} className="warn-text" title={a.problem}>
                            {a.name || uiText('(sans nom)')} : {a.problem}
                          </i>
                        ) : (
                          <button
                            key={i}
                            className="btn-link"
                            title={uiText('Ouvrir {name}', { name: a.name })}
                            onClick={() => void open(a.id)}
                          >
                            <Paperclip size={13} /> {a.name}
                            {a.size !== null && ` (${sizeText(a.size)})`}
                          </button>
                        ),
                      )}
                    </span>
                  </div>
                )}
              </div>
              <div className="ph-nav">
                <button className="icon-btn" disabled={first} title={uiText('Premier destinataire')} aria-label={uiText('Premier destinataire')} onClick={() => go(0)}>
                  <ChevronFirst size={16} />
                </button>
                <button className="icon-btn" disabled={first} title={uiText('Précédent (flèche gauche)')} aria-label={uiText('Précédent')} onClick={() => step(-1)}>
                  <ChevronLeft size={16} />
                </button>
                <input
                  className="ph-number"
                  aria-label={uiText('Numéro du destinataire')}
                  inputMode="numeric"
                  value={number}
                  onChange={(e) => setNumber(e.target.value.replace(/[^\d\s\u00a0\u202f.,'’]/g, ''))}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') toNumber();
                  }}
                />
                <span className="muted"> / {formatNumber(p.total)}</span>
                <button className="icon-btn" disabled={last} title={uiText('Suivant (flèche droite)')} aria-label={uiText('Suivant')} onClick={() => step(1)}>
                  <ChevronRight size={16} />
                </button>
                <button className="icon-btn" disabled={last} title={uiText('Dernier destinataire')} aria-label={uiText('Dernier destinataire')} onClick={() => go(p.total - 1)}>
                  <ChevronLast size={16} />
                </button>
              </div>
            </div>
            {p.state !== 'ok' && (
              <div className="banner warn">
                {uiText('Ce destinataire ne recevra pas la campagne : {state}.', { state: stateLabel(p.state) })}
              </div>
            )}
            {p.unknown.length > 0 && (
              <div className="banner warn">
                {uiText('Champs sans colonne, laissés tels quels : {fields}.', {
                  fields: p.unknown.map((u) => `{{${u}}}`).join(', '),
                })}
              </div>
            )}
            {p.empty.length > 0 && (
              <div className="banner warn">
                {pluralText(
                  p.empty.length,
                  'Pour {email}, ce champ de fusion est vide : {fields}. Le message lui arrivera avec un blanc à sa place.',
                  'Pour {email}, ces champs de fusion sont vides : {fields}. Le message lui arrivera avec des blancs à leur place.',
                  { email: p.email || uiText('(sans adresse)'), fields: p.empty.map((u) => `{{${u}}}`).join(', ') },
                )}
              </div>
            )}
            {p.html.trim() === '' ? (
              <div className="empty-note muted">{uiText('Pas encore de message : créez-le depuis la page Message.')}</div>
            ) : (
              <MessageFrame
                html={p.html}
                title={uiText('Message')}
                className={`preview-frame${mobile ? ' mobile' : ''}`}
              />
            )}
          </>
        )}
      </div>
    </Modal>
  );
}
