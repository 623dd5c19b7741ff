// The application replaced by a newer version or by the previous one: the campaign is closed
// first, and reopened when the replacement does not happen.
import { checkUpdate, docOpen, installUpdate, startRollback } from '../../bridge';
import { uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { runBusy, showNotice } from '../../ui/notice';
import { PRODUCT_VERSION } from '../StatusBar';
import { isRecoveryOffer, type DocInfo, type FlowContext } from './context';
import { closeDocument, sendingRunning } from './guards';

interface Needs {
  confirmUnsaved(): Promise<boolean>;
  createNew(): Promise<boolean>;
}

export function replaceFlows(ctx: FlowContext, needs: Needs) {
  const { confirmUnsaved, createNew } = needs;

  /** Reopens what was open before the document was closed for an update or a rollback. */
  async function reopen(path: string | null, cloud: DocInfo['cloud']): Promise<void> {
    if (path) {
      const info = await runBusy(uiText('Ouverture…'), () => docOpen(path));
      if (info && !isRecoveryOffer(info)) {
        ctx.applyNewDocument(info);
        return;
      }
    } else if (cloud && ctx.cloud) {
      await ctx.cloud.openEntry(cloud.folder, cloud.name, cloud.account ?? null);
      if (ctx.current()) return;
    }
    await createNew();
  }

  /** The update check: silent at start-up (failures ignored), manual from the about dialog. */
  async function update(manual: boolean): Promise<void> {
    let failed = false;
    const noted = <T,>(p: Promise<T>) =>
      p.catch((e) => {
        failed = true;
        throw e;
      });
    const found = manual
      ? await runBusy(uiText("Recherche d'une mise à jour…"), () => noted(checkUpdate()))
      : await noted(checkUpdate()).catch(() => null);
    if (failed) return;
    if (!found) {
      if (manual) showNotice(uiText('Ruvarivedo est à jour (version {version}).', { version: PRODUCT_VERSION }));
      return;
    }
    let text = uiText('La version {version} est disponible (vous avez la {current}).', {
      version: found.version,
      current: found.currentVersion,
    });
    if (found.notes) text += '\n\n' + found.notes;
    text += '\n\n' + uiText("L'installation ferme Ruvarivedo, puis le relance.");
    const answer = await askUser({
      title: uiText("Nouvelle version d'Ruvarivedo"),
      text,
      buttons: [
        { id: 'install', label: uiText('Installer maintenant'), primary: true },
        { id: 'later', label: uiText('Plus tard') },
      ],
    });
    if (answer !== 'install') return;
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    const open = await closeForReplacement();
    if (!open) return;
    const installed = await runBusy(uiText('Installation de la mise à jour…'), () => installUpdate());
    // The new version replaces this one as the application ends; only a failure (shown) comes back.
    if (installed !== undefined) return;
    await reopen(open.path, open.cloud);
  }

  /** Closes the editor and the campaign before the application is replaced; what was open, to
   * put back if the replacement is refused, or null when the campaign stayed open. */
  async function closeForReplacement(): Promise<{ path: string | null; cloud: DocInfo['cloud'] } | null> {
    const doc = ctx.current();
    const open = { path: doc?.path ?? null, cloud: doc?.cloud ?? null };
    try {
      await ctx.closeEditor(false);
    } catch {
      // the editor is gone already
    }
    if (!(await closeDocument())) return null;
    // Until the replacement is refused and the campaign reopened, the core has none open: the
    // page must not go on showing its title and figures.
    ctx.forgetDocument();
    return open;
  }

  /**
   * The return to the previous version, once its dialog is confirmed. On success the application
   * ends; a refusal (shown) puts back what was open, the home page included.
   */
  async function rollback(): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    const home = ctx.homeShown?.() ?? false;
    const open = await closeForReplacement();
    if (!open) return;
    const started = await runBusy(uiText("Téléchargement de l'ancienne version…"), () => startRollback());
    if (started !== undefined) return;
    await reopen(open.path, open.cloud);
    if (home) ctx.showHome(true);
  }

  return { update, rollback };
}
