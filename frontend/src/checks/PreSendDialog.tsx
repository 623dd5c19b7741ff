// The checks made just before a sending, when they find something: blocking problems stop the
// sending; warnings let the user continue anyway.
import { ListChecks } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Modal } from '../ui/Modal';
import { uiText } from '../text';
import { PointList, SummaryLine } from './PointList';
import { sortByStatus, type ChecklistReply } from './points';

export const PRE_SEND_KEPT = ['error', 'warn', 'unknown'] as const;

export interface PreSendDialogProps {
  result: ChecklistReply;
  /** Present when the sending may go on despite warnings. */
  onContinue?: () => void;
  onClose(): void;
  /** A fix key or "show:" + target; the dialog closes first. */
  onFix(key: string): void;
}

/** Whether the dialog offers "Continuer quand même". */
export const canContinue = (result: ChecklistReply, offered: boolean) => offered && result.errors === 0;

export function PreSendDialog({ result, onContinue, onClose, onFix }: PreSendDialogProps) {
  const first = useRef<HTMLButtonElement>(null);
  const cont = canContinue(result, !!onContinue);
  useEffect(() => first.current?.focus(), []);
  const title = uiText('Vérifications avant envoi');
  return (
    <Modal backdrop="backdrop presend-backdrop" className="presend-dialog" label={title} onEscape={onClose}>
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
    </Modal>
  );
}
