// The frame shared by the account dialogs: a header with an icon, the title and a close button,
// a scrolling body and a footer.
import type { LucideIcon } from 'lucide-react';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { uiText } from '../text';
import { Modal } from '../ui/Modal';
import './account.css';

export interface AccountDialogProps {
  icon: LucideIcon;
  title: string;
  /** The accessible name, when it differs from the title. */
  label?: string;
  wide?: boolean;
  /** A class of the dialog's own, for its size. */
  className?: string;
  /** Above other account dialogs (the tracking settings over the domains). */
  upper?: boolean;
  /** Escape and the close button act only while this holds. */
  canClose: boolean;
  onClose(): void;
  footer: ReactNode;
  children: ReactNode;
}

export function AccountDialog(p: AccountDialogProps) {
  const close = () => {
    if (p.canClose) p.onClose();
  };
  const Icon = p.icon;
  return (
    <Modal
      backdrop={`backdrop${p.upper ? ' acc-upper' : ''}`}
      className={`acc-dialog${p.wide ? ' wide' : ''}${p.className ? ` ${p.className}` : ''}`}
      label={p.label ?? p.title}
      onEscape={close}
    >
        <div className="dialog-head">
          <span className="acc-title">
            <Icon size={16} className="ico-accent" />
            {p.title}
          </span>
          <button
            className="icon-btn"
            aria-label={uiText('Fermer')}
            title={uiText('Fermer')}
            disabled={!p.canClose}
            onClick={close}
          >
            <X size={16} />
          </button>
        </div>
        <div className="acc-body">{p.children}</div>
        <div className="dialog-foot">{p.footer}</div>
    </Modal>
  );
}

/** The footer of the account lists: "Actualiser", the list's own actions, then "Fermer" on the right. */
export function RefreshFooter(p: { busy: boolean; refreshTitle?: string; onRefresh(): void; onClose(): void; children?: ReactNode }) {
  return (
    <>
      <button className="btn" disabled={p.busy} title={p.refreshTitle} onClick={p.onRefresh}>
        {uiText('Actualiser')}
      </button>
      {p.children}
      <span className="spacer" />
      <button className="btn" disabled={p.busy} onClick={p.onClose}>
        {uiText('Fermer')}
      </button>
    </>
  );
}
