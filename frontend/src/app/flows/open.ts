// The opens of a campaign: picked, from the recent list, from the Cloud, handed over by path, or
// the last one at start; a file of the previous generation is converted instead.
import { docOpen, docOpenOlder, isLegacyFile, legacyImport, pickCampaignToOpen, recentsList } from '../../bridge';
import { uiText } from '../../text';
import { runBusy } from '../../ui/notice';
import { fileNameOf, prefersCloud, type FlowContext, type RecentEntry } from './context';
import { recoveryFirst } from './recovery';

interface Needs {
  confirmUnsaved(): Promise<boolean>;
  anonymizeOffer(): Promise<void>;
}

export function openFlows(ctx: FlowContext, needs: Needs) {
  const { confirmUnsaved, anonymizeOffer } = needs;

  /** A file of the previous generation becomes a new, unsaved campaign; the old file stays as it is. */
  async function convertFile(path: string): Promise<void> {
    const source = fileNameOf(path);
    const newName = await ctx.askConvertName!(source, false);
    if (!newName) return;
    const reply = await runBusy(uiText("Conversion de l'ancienne campagne…"), () => legacyImport(path, newName), source);
    if (!reply) return;
    ctx.applyNewDocument(reply.info);
    if (reply.report) ctx.showConversionReport?.(source, reply.report);
  }

  async function openPath(path: string): Promise<void> {
    if (!(await confirmUnsaved())) return;
    if (isLegacyFile(path) && ctx.askConvertName) {
      await convertFile(path);
      return;
    }
    // A failure to open is about that file, not the campaign still shown.
    const reply = await runBusy(uiText('Ouverture…'), () => docOpen(path), fileNameOf(path));
    const info = await recoveryFirst(reply, () => runBusy(uiText('Ouverture…'), () => docOpenOlder(path), fileNameOf(path)));
    if (!info) return;
    ctx.applyNewDocument(info);
    await anonymizeOffer();
  }

  async function open(): Promise<void> {
    const doc = ctx.current();
    let where: 'local' | 'cloud' | null = 'local';
    if (ctx.cloud && ctx.askWhere) where = await ctx.askWhere('open', '', prefersCloud(doc));
    if (where === null) return;
    if (where === 'cloud' && ctx.cloud) {
      const place = ctx.current()?.cloud ?? ctx.current()?.suggestedCloud;
      await ctx.cloud.open(place?.folder ?? '/');
      return;
    }
    const path = await pickCampaignToOpen(doc?.path ?? (await lastLocalCampaign()));
    if (path) await openPath(path);
  }

  async function openCloud(): Promise<void> {
    const place = ctx.current()?.cloud ?? ctx.current()?.suggestedCloud;
    await ctx.cloud?.open(place?.folder ?? '/');
  }

  async function openRecent(entry: RecentEntry): Promise<void> {
    if (entry.cloud) {
      if (ctx.cloud) await ctx.cloud.openEntry(entry.cloud.folder, entry.cloud.name, entry.cloud.account);
      return;
    }
    await openPath(entry.path);
  }

  // The path of the most recent campaign kept on this computer, if any.
  async function lastLocalCampaign(): Promise<string | null> {
    try {
      const list = await recentsList(ctx.account());
      const entry = list.find((e) => !e.cloud && !!e.path);
      return entry ? entry.path : null;
    } catch {
      return null;
    }
  }

  async function openLast(): Promise<boolean> {
    let entries: RecentEntry[] = [];
    try {
      const list = await recentsList(ctx.account());
      entries = Array.isArray(list) ? list : [];
    } catch {
      entries = [];
    }
    const entry = entries.find((e) => e.exists && !e.cloud);
    if (!entry) return false;
    const reply = await runBusy(uiText('Ouverture…'), () => docOpen(entry.path));
    const info = await recoveryFirst(reply, () => runBusy(uiText('Ouverture…'), () => docOpenOlder(entry.path)));
    if (!info) return false;
    ctx.applyNewDocument(info);
    await anonymizeOffer();
    return true;
  }

  return { openPath, open, openCloud, openRecent, openLast };
}
