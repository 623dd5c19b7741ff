// The offer to empty the list of a campaign whose last sending is old.
import { anonymizeCheck, anonymizeRun } from '../../bridge';
import type { AnonymizeCheck } from '../../bridge/generated';
import { formatDate } from '../../dates';
import { pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { runBusy, showNotice } from '../../ui/notice';
import type { FlowContext, SaveNow } from './context';

export function anonymizeFlows(ctx: FlowContext, save: SaveNow) {
  async function anonymizeOffer(): Promise<void> {
    let check: AnonymizeCheck;
    try {
      check = await anonymizeCheck();
    } catch {
      return;
    }
    if (!check.due) return;
    // Emptying a list cannot be taken back once saved: the user is always asked, even when the
    // option says not to; the option then only puts the focus on "Anonymiser".
    const rows = check.rows;
    const when = formatDate(check.lastSendingAt, 'short', '?');
    const answer = await askUser({
      title: uiText('Anonymiser cette campagne ?'),
      text: pluralText(
        rows,
        "Son dernier envoi date du {when} (plus de {months} mois). L'anonymisation efface la liste de {n} destinataire et les adresses de l'historique ; les comptages d'envoi restent. La campagne est ensuite enregistrée.",
        "Son dernier envoi date du {when} (plus de {months} mois). L'anonymisation efface la liste des {n} destinataires et les adresses de l'historique ; les comptages d'envoi restent. La campagne est ensuite enregistrée.",
        { when, months: check.months },
      ),
      warning: true,
      buttons: [
        { id: 'run', label: uiText('Anonymiser'), danger: true },
        { id: 'later', label: uiText('Plus tard') },
      ],
      focus: check.ask === false ? 'run' : undefined,
    });
    if (answer !== 'run') return;
    const reply = await runBusy(uiText('Anonymisation…'), () => anonymizeRun());
    if (!reply) return;
    ctx.applyInfo(reply.info);
    const removed = Number(reply.removed) || 0;
    showNotice(
      pluralText(removed, 'Campagne anonymisée : {n} destinataire effacé.', 'Campagne anonymisée : {n} destinataires effacés.'),
      true,
    );
    const doc = ctx.current();
    if (doc?.cloud && doc.dirty) await save();
  }

  return { anonymizeOffer };
}
