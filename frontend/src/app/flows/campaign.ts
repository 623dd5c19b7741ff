// A campaign in place of the open one: a new one, the empty one behind the home page, or a
// follow-up of chosen groups.
import { docNew, followupCreate } from '../../bridge';
import { pluralText, uiText } from '../../text';
import { runBusy, showNotice } from '../../ui/notice';
import { hasPlace, type FlowContext } from './context';
import { sendingRunning } from './guards';

export function campaignFlows(ctx: FlowContext, confirmUnsaved: () => Promise<boolean>) {
  async function createNew(): Promise<boolean> {
    const info = await runBusy(uiText('Nouvelle campagne…'), () => docNew());
    if (!info) return false;
    ctx.applyNewDocument(info);
    return true;
  }

  async function newCampaign(): Promise<void> {
    if (!(await confirmUnsaved())) return;
    await createNew();
  }

  async function closeToHome(): Promise<void> {
    if (!(await confirmUnsaved())) return;
    const doc = ctx.current();
    if (doc && !hasPlace(doc) && !doc.dirty && doc.counts.total === 0) {
      ctx.closeBackstage();
      ctx.showHome(true);
      return;
    }
    const info = await runBusy(uiText('Fermeture de la campagne…'), () => docNew());
    if (!info) return;
    ctx.applyNewDocument(info);
    ctx.showHome(true);
  }

  /** A follow-up campaign of chosen groups, opened in place of this one. */
  async function followUp(args: { sending: number | null; segments: string[]; keepMessage: boolean }): Promise<boolean> {
    if (await sendingRunning()) return false;
    if (!(await confirmUnsaved())) return false;
    const reply = await runBusy(uiText('Création de la relance…'), () => followupCreate(args));
    if (!reply?.info) return false;
    ctx.applyNewDocument(reply.info);
    showNotice(
      pluralText(
        Number(reply.count) || 0,
        'Campagne de relance créée : {n} destinataire. Adaptez le message, puis enregistrez-la.',
        'Campagne de relance créée : {n} destinataires. Adaptez le message, puis enregistrez-la.',
      ),
      true,
    );
    return true;
  }

  return { createNew, newCampaign, closeToHome, followUp };
}
