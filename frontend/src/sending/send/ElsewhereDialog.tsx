// The question that stops a real sending when the service holds sendings of this campaign that the
// file does not know: the service gives their date, name and count, never who they reached. The
// user takes this computer's recovery copy (which knows), marks by hand those they know were
// reached, or sends anyway; nothing leaves while the question stands.
import { useState } from 'react';
import { errorText, sendElsewhereAnswer, workRecover } from '../../bridge';
import type { DocInfo, ElsewhereQuestion, InfoSendReply } from '../../bridge/generated';
import { formatDateTime } from '../../dates';
import { DialogHeader } from '../../ui/dialogs';
import { Modal } from '../../ui/Modal';
import { showNotice } from '../../ui/notice';
import { formatNumber, isPlural, uiText } from '../../text';

export interface ElsewhereDialogProps {
  question: ElsewhereQuestion;
  onReply(reply: InfoSendReply): void;
  onRecovered(info: DocInfo): void;
  /** After "mark by hand": the recipients' page, where the marks are set. */
  onMarkByHand(): void;
  /** After "send anyway": the sending starts again from its checks. */
  onSendAnyway(): void;
  onClose(): void;
}

/** What the service holds, that it cannot tell who, in the page's own date format. */
export function elsewhereSentence(q: ElsewhereQuestion): string {
  const latest = q.sendings.reduce((a, s) => (s.at > a ? s.at : a), '');
  const name = q.sendings.length ? q.sendings[q.sendings.length - 1].name : '';
  const date = formatDateTime(latest, 'short', '–');
  const n = formatNumber(q.count);
  if (q.sendings.length > 1)
    return uiText(
      'Le service tient {k} envois de « {name} » que ce fichier ne connaît pas, le dernier le {date}, à {n} destinataires en tout. Il ne dit pas lesquels : personne n’est marqué « envoyé » et rien n’est parti.',
      { k: formatNumber(q.sendings.length), name, date, n },
    );
  return isPlural(q.count)
    ? uiText(
        'Le service tient un envoi de « {name} » du {date} à {n} destinataires que ce fichier ne connaît pas. Il ne dit pas lesquels : personne n’est marqué « envoyé » et rien n’est parti.',
        { name, date, n },
      )
    : uiText(
        'Le service tient un envoi de « {name} » du {date} à {n} destinataire que ce fichier ne connaît pas. Il ne dit pas lequel : personne n’est marqué « envoyé » et rien n’est parti.',
        { name, date, n },
      );
}

/** Where the marks are set, shown on the recipients' page the answer "mark by hand" leads to. */
export function markByHandHint(): string {
  return uiText(
    'Sélectionnez ceux que vous savez atteints, puis clic droit › « Marquer… » › « Comme envoyé » (ou double-cliquez la case « envoyé » d’une ligne) ; envoyez ensuite au reste.',
  );
}

export function ElsewhereDialog({ question, onReply, onRecovered, onMarkByHand, onSendAnyway, onClose }: ElsewhereDialogProps) {
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    } finally {
      setBusy(false);
    }
  };
  const recover = (id: string) =>
    run(async () => {
      onRecovered(await workRecover(id));
      onClose();
    });
  const answer = (choice: 'marked' | 'send') =>
    run(async () => {
      onReply(await sendElsewhereAnswer(choice));
      onClose();
      if (choice === 'send') {
        onSendAnyway();
      } else {
        onMarkByHand();
        showNotice(markByHandHint(), true);
      }
    });
  const title = uiText('Envoi trouvé sur le service');
  return (
    <Modal className="sp-elsewhere-dialog" label={title} onEscape={busy ? null : onClose}>
      <DialogHeader title={title} onClose={busy ? undefined : onClose} />
      <div className="dialog-body">
        <p data-show="elsewhere-sentence">{elsewhereSentence(question)}</p>
        <div className="sp-elsewhere-counts">
          <div>
            <span className="sp-big">{formatNumber(question.count)}</span>
            <span className="small muted">
              {isPlural(question.count) ? uiText('reçus par le service, on ne sait pas lesquels') : uiText('reçu par le service, on ne sait pas lequel')}
            </span>
          </div>
          <div>
            <span className="sp-big">{formatNumber(question.selected)}</span>
            <span className="small muted">
              {isPlural(question.selected) ? uiText('retenus ici pour cet envoi') : uiText('retenu ici pour cet envoi')}
            </span>
          </div>
        </div>
        <ul className="sp-elsewhere-choices">
          {question.recoveryCopy && (
            <li>{uiText('Ce poste a une copie de récupération de la campagne qui sait qui a été atteint : reprenez-la, elle enverra au reste une seule fois.')}</li>
          )}
          <li>{uiText('Si vous savez qui l’a reçu, marquez ces destinataires « envoyé » dans la liste, puis envoyez au reste.')}</li>
          <li>{uiText('Envoyer quand même : ceux qu’il a atteints recevront le message une seconde fois. Cet envoi du service entre dans l’historique et ne sera plus demandé.')}</li>
        </ul>
      </div>
      <div className="dialog-foot">
        {question.recoveryCopy && (
          <button className="btn btn-primary" disabled={busy} onClick={() => void recover(question.recoveryCopy!)}>
            {uiText('Reprendre la copie de récupération')}
          </button>
        )}
        <button className={question.recoveryCopy ? 'btn' : 'btn btn-primary'} disabled={busy} onClick={() => void answer('marked')}>
          {uiText('Marquer à la main')}
        </button>
        <button className="btn btn-danger" disabled={busy} onClick={() => void answer('send')}>
          {uiText('Envoyer quand même')}
        </button>
        <button className="btn" disabled={busy} onClick={onClose}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}
