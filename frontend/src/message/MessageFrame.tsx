// An inert rendering of a message's HTML. The frame runs no script and follows no link; a layer
// over it takes the mouse, so that a click on a link opens a bubble saying where it goes instead.
import { Link2, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type WheelEvent } from 'react';
import { openUrl } from '../bridge';
import { useDismiss } from '../ui/dismiss';
import { uiText } from '../text';
import { bubblePlace, cutLinkText, isInternalAnchor, linkText, linkVerdict, prepareFrameHtml } from './frameHtml';

export interface MessageFrameProps {
  html: string;
  className?: string;
  title: string;
  frameRef?: (el: HTMLIFrameElement | null) => void;
  /** Listens for the checklist's request to mark the images without alternative text. */
  markable?: boolean;
  show?: string;
}

interface Bubble {
  address: string;
  text: string;
  x: number;
  y: number;
}

const MARK_STYLE = '[data-cor-noalt]{outline:4px solid #d64040 !important;outline-offset:-4px !important;}';

function frameDocument(frame: HTMLIFrameElement | null): Document | null {
  try {
    return frame?.contentDocument ?? null;
  } catch {
    return null;
  }
}

export function MessageFrame({ html, className, title, frameRef, markable, show }: MessageFrameProps) {
  const frame = useRef<HTMLIFrameElement | null>(null);
  const reachable = useRef(false);
  const [bubble, setBubble] = useState<Bubble | null>(null);
  const [hover, setHover] = useState<string | null>(null);
  const [marking, setMarking] = useState(false);
  const prepared = useMemo(() => prepareFrameHtml(html), [html]);

  // A new message closes the bubble and ends the marking.
  useEffect(() => {
    setBubble(null);
    setMarking(false);
  }, [html]);

  useEffect(() => {
    if (!markable) return;
    const onShow = (e: Event) => {
      if ((e as CustomEvent).detail === 'imagesNoAlt') setMarking(true);
    };
    window.addEventListener('cor-show', onShow);
    return () => window.removeEventListener('cor-show', onShow);
  }, [markable]);

  const applyMarks = useCallback(() => {
    const doc = frameDocument(frame.current);
    if (!doc) return;
    doc.getElementById('cor-mark')?.remove();
    for (const img of doc.querySelectorAll('[data-cor-noalt]')) img.removeAttribute('data-cor-noalt');
    if (!marking) return;
    const style = doc.createElement('style');
    style.id = 'cor-mark';
    style.textContent = MARK_STYLE;
    (doc.head ?? doc.documentElement).appendChild(style);
    let first: Element | null = null;
    for (const img of doc.querySelectorAll('img')) {
      if ((img.getAttribute('alt') ?? '').trim() !== '') continue;
      img.setAttribute('data-cor-noalt', '');
      first ??= img;
    }
    first?.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }, [marking]);
  useEffect(applyMarks, [applyMarks]);

  const onLoad = () => {
    reachable.current = !!frameDocument(frame.current);
    if (!reachable.current) console.warn('MessageFrame : document du cadre inaccessible, liens sans bulle.');
    applyMarks();
  };

  // The link (or area) under a point of the layer, in the frame's document.
  const linkAt = (e: { clientX: number; clientY: number }): Element | null => {
    const doc = reachable.current ? frameDocument(frame.current) : null;
    const box = frame.current?.getBoundingClientRect();
    if (!doc || !box) return null;
    const el = doc.elementFromPoint(e.clientX - box.left, e.clientY - box.top);
    return el?.closest('a, area') ?? null;
  };
  const addressOf = (link: Element) => link.getAttribute('data-cor-href') ?? link.getAttribute('href') ?? '';

  const onMove = (e: MouseEvent<HTMLDivElement>) => {
    const link = linkAt(e);
    setHover(link ? addressOf(link) : null);
  };

  const onWheel = (e: WheelEvent<HTMLDivElement>) => {
    const win = frame.current?.contentWindow;
    const doc = frameDocument(frame.current);
    if (!win || !doc) return;
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? doc.documentElement.clientHeight : 1;
    win.scrollBy(e.deltaX * unit, e.deltaY * unit);
    setBubble(null);
  };

  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const link = linkAt(e);
    if (!link) {
      setBubble(null);
      return;
    }
    const address = addressOf(link);
    if (isInternalAnchor(address)) {
      const doc = frameDocument(frame.current);
      let name = address.slice(1);
      try {
        name = decodeURIComponent(name);
      } catch {
        // kept as written
      }
      const target = doc?.getElementById(name) ?? doc?.getElementsByName(name)[0] ?? null;
      if (target) {
        target.scrollIntoView();
        setBubble(null);
        return;
      }
    }
    const t = linkText(link);
    const text = t.text || (t.image === null ? '' : t.image ? uiText('image « {alt} »', { alt: t.image }) : uiText('image'));
    setBubble({ address, text, x: e.clientX, y: e.clientY });
  };

  return (
    <div className={`message-frame ${className ?? ''}`} data-show={show}>
      {marking && (
        <div className="banner warn frame-band">
          <span>
            {uiText(
              'En rouge : les images sans texte alternatif. Dans l\'éditeur, cliquez sur chacune et remplissez « Texte alternatif ».',
            )}
          </span>
          <button className="btn btn-small" onClick={() => setMarking(false)}>
            {uiText('Fermer')}
          </button>
        </div>
      )}
      <div className="frame-box">
        <iframe
          ref={(el) => {
            frame.current = el;
            frameRef?.(el);
          }}
          title={title}
          sandbox="allow-same-origin"
          srcDoc={prepared}
          onLoad={onLoad}
        />
        <div
          className="frame-layer"
          style={{ cursor: hover !== null ? 'pointer' : 'default' }}
          title={hover ?? ''}
          onMouseMove={onMove}
          onMouseLeave={() => setHover(null)}
          onWheel={onWheel}
          onClick={onClick}
        />
      </div>
      {bubble && <LinkBubble bubble={bubble} onClose={() => setBubble(null)} />}
    </div>
  );
}

function LinkBubble({ bubble, onClose }: { bubble: Bubble; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  const [copied, setCopied] = useState(false);
  useLayoutEffect(() => setHeight(box.current?.getBoundingClientRect().height ?? null), [bubble]);
  useEffect(() => setCopied(false), [bubble]);
  useDismiss(box, onClose, true);
  const address = bubble.address.trim();
  const verdict = linkVerdict(bubble.address);
  const place = bubblePlace(bubble.x, bubble.y, height, window.innerWidth, window.innerHeight);
  const head = bubble.text ? uiText('Lien « {text} »', { text: cutLinkText(bubble.text) }) : uiText('Lien du message');
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(bubble.address);
      setCopied(true);
    } catch {
      // the label stays: the user copies by hand
    }
  };
  return (
    <div ref={box} className="link-bubble" role="dialog" aria-label={uiText('Lien du message')} style={place}>
      <div className="lb-head">
        <Link2 size={15} className="ico-accent" />
        <span className="lb-title">{head}</span>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="lb-address">{bubble.address ? bubble.address : uiText('(adresse vide)')}</div>
      {verdict.note && <div className="lb-note small muted">{uiText(verdict.note)}</div>}
      <div className="lb-actions">
        {verdict.canOpen && (
          <button
            className="btn btn-primary btn-small"
            onClick={() => {
              openUrl(address).catch(() => {});
              onClose();
            }}
          >
            {address.toLowerCase().startsWith('mailto:') ? uiText('Écrire') : uiText('Ouvrir dans le navigateur')}
          </button>
        )}
        {bubble.address !== '' && (
          <button className="btn btn-small" onClick={() => void copy()}>
            {copied ? uiText('Copié') : uiText("Copier l'adresse")}
          </button>
        )}
      </div>
    </div>
  );
}
