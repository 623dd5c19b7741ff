// The checks made just before a sending, when they find something: blocking problems stop the
// sending; warnings let the user continue anyway.
import { ListChecks } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { nudgeDialog } from '../ui/dialogs';
import { uiText } from '../text';
import { PointList, SummaryLine } from './PointList';
import { sortByStatus, type ChecklistResult } from './points';

export const PRE_SEND_KEPT = ['error', 'warn', 'unknown'] as const;

export interface PreSendDialogProps {
  result: ChecklistResult;
  /** Present when the sending may go on despite warnings. */
  onContinue?: () => void;
  onClose(): void;
  /** A fix key or "show:" + target; the dialog closes first. */
  onFix(key: string): void;
}

/** Whether the dialog offers "Continuer quand même". */
export const canContinue = (result: ChecklistResult, offered: boolean) => offered && result.errors === 0;

export function PreSendDialog({ result, onContinue, onClose, onFix }: PreSendDialogProps) {
  const first = useRef<HTMLButtonElement>(null);
  const cont = canContinue(result, !!onContinue);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => first.current?.focus(), []);
  // Escape in the capture phase: the dialogs underneath stay as they are.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  const title = uiText('Vérifications avant envoi');
  return (
    <div className="backdrop presend-backdrop" onMouseDown={nudgeDialog}>
      <div className="dialog presend-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <div className="dialog-head">
          <ListChecks size={17} className="ico-ok" />
          <span>{title}</span>
        </div>
        <div className="presend-body">
          <SummaryLine result={result} />
          <p className="presend-text">
            {result.errors > 0
              ? uiText('Des problèmes bloquants (en rouge) empêchent l\'envoi : corrigez-les, puis relancez l\'envoi.')
              : uiText('Des points méritent votre attention. Vous pouvez les corriger, ou envoyer quand même.')}
          </p>
          <PointList
            items={sortByStatus(result.items)}
            keep={PRE_SEND_KEPT}
            onFix={(key) => {
              onClose();
              onFix(key);
            }}
          />
        </div>
        <div className="dialog-foot">
          <span className="spacer" />
          <button ref={first} className="btn" onClick={onClose}>
            {cont ? uiText('Annuler') : uiText('Fermer')}
          </button>
          {cont && (
            <button className="btn btn-primary" onClick={onContinue}>
              {uiText('Continuer quand même')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
