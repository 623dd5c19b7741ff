// The frame shared by the tool dialogs of the recipients step (export, batch update, find and
// replace) and their choice of the rows to work on.
import type { ReactNode } from 'react';
import type { Target } from '../../bridge/generated';
import { X } from 'lucide-react';
import { formatNumber, uiText } from '../../text';
import { Modal } from '../../ui/Modal';
import type { ToolScope } from '../tools';

export type ScopeKey = 'selection' | 'view' | 'all';

/** The row choices offered, in their order: the selection and the view only when they exist. */
export function scopeChoices(scope: ToolScope): ScopeKey[] {
  const out: ScopeKey[] = [];
  if (scope.selection) out.push('selection');
  if (scope.view !== null) out.push('view');
  out.push('all');
  return out;
}

/** The target and count of a choice; a choice that is not offered means the whole list. */
export function scopeTarget(scope: ToolScope, key: ScopeKey): { target: Target; count: number } {
  if (key === 'selection' && scope.selection) return scope.selection;
  if (key === 'view' && scope.view !== null) {
    return { target: scope.viewGen === undefined ? { kind: 'view' } : { kind: 'view', gen: scope.viewGen }, count: scope.view };
  }
  return { target: { kind: 'all' }, count: scope.total };
}

/** The selection first when `preferSelection`, else the view when there is one, else everything. */
export function defaultScope(scope: ToolScope, preferSelection: boolean): ScopeKey {
  if (preferSelection && scope.selection) return 'selection';
  return scope.view !== null ? 'view' : 'all';
}

function choiceLabel(scope: ToolScope, key: ScopeKey): string {
  const n = formatNumber(scopeTarget(scope, key).count);
  if (key === 'selection') return uiText('Lignes sélectionnées ({n})', { n });
  if (key === 'view') return uiText('Lignes affichées par la recherche ou le filtre ({n})', { n });
  return uiText('Toute la liste ({n})', { n });
}

export function ScopeChoice(p: { scope: ToolScope; value: ScopeKey; onChange(key: ScopeKey): void; name: string }) {
  return (
    <div className="scope-choice">
      {scopeChoices(p.scope).map((key) => (
        <label key={key} className="radio">
          <input type="radio" name={p.name} checked={p.value === key} onChange={() => p.onChange(key)} />
          <span>{choiceLabel(p.scope, key)}</span>
        </label>
      ))}
    </div>
  );
}

export interface ToolDialogProps {
  title: string;
  className?: string;
  busy: boolean;
  onClose(): void;
  children: ReactNode;
  footer: ReactNode;
}

/** Closes on Escape and by its button, except while busy. */
export function ToolDialog(p: ToolDialogProps) {
  return (
    <Modal className={`tool-dialog${p.className ? ` ${p.className}` : ''}`} label={p.title} onEscape={p.busy ? null : p.onClose}>
      <DialogHead title={p.title} onClose={p.onClose} disabled={p.busy} />
      <div className="tool-body">{p.children}</div>
      <div className="dialog-foot">{p.footer}</div>
    </Modal>
  );
}

/** A heading of a tool dialog's body. */
export function ToolHeading({ children }: { children: ReactNode }) {
  return <h3 className="tool-heading">{children}</h3>;
}

/** Title at the left, the close button at the right (disabled while the dialog works). */
export function DialogHead({ title, onClose, disabled }: { title: string; onClose(): void; disabled?: boolean }) {
  return (
    <div className="dialog-head">
      <span>{title}</span>
      <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} disabled={disabled} onClick={onClose}>
        <X size={16} />
      </button>
    </div>
  );
}
