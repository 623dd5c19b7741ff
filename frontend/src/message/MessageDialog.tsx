// The frame of the message step's dialogs: header with an icon, a body that shows its scroll bars
// only when its content does not fit, and a footer.
import type { LucideIcon } from 'lucide-react';
import { X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { uiText } from '../text';
import { Modal } from '../ui/Modal';

/** A scrolling container whose bars are hidden while everything fits, to within 1 px. */
export function FitScroll({ children, className }: { children: ReactNode; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [fits, setFits] = useState(true);
  const check = () => {
    const el = box.current;
    if (!el) return;
    setFits(el.scrollHeight - el.clientHeight <= 1 && el.scrollWidth - el.clientWidth <= 1);
  };
  useLayoutEffect(check);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(check);
    resize?.observe(el);
    const changes = typeof MutationObserver === 'undefined' ? null : new MutationObserver(check);
    changes?.observe(el, { childList: true, subtree: true, characterData: true });
    window.addEventListener('resize', check);
    return () => {
      resize?.disconnect();
      changes?.disconnect();
      window.removeEventListener('resize', check);
    };
  }, []);
  return (
    <div ref={box} className={`fit-scroll${fits ? ' fits' : ''} ${className ?? ''}`}>
      {children}
    </div>
  );
}

export interface MessageDialogProps {
  icon: LucideIcon;
  title: string;
  className?: string;
  /** Escape closes the dialog unless this is false (an action runs). */
  canClose: boolean;
  onClose(): void;
  children: ReactNode;
  footer: ReactNode;
}

export function MessageDialog(p: MessageDialogProps) {
  const Icon = p.icon;
  return (
    <Modal className={`message-dialog ${p.className ?? ''}`} label={p.title} onEscape={p.canClose ? p.onClose : null}>
      <div className="dialog-head">
        <span className="md-title">
          <Icon size={16} className="ico-accent" />
          {p.title}
        </span>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} disabled={!p.canClose} onClick={p.onClose}>
          <X size={16} />
        </button>
      </div>
      <FitScroll className="md-body">{p.children}</FitScroll>
      <div className="dialog-foot">{p.footer}</div>
    </Modal>
  );
}
