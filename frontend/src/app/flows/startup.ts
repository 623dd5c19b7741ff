// The application's start: recovery copies first, then the file handed over, the last campaign
// or a new one as the options say, then the update check.
import { setCampaignsFolderSource, takeLaunchFiles } from '../../bridge';
import { cachedOptions, fetchOptions } from '../../options/optionsCopy';
import type { FlowContext } from './context';

interface Needs {
  recoverOrphans(): Promise<boolean>;
  openPath(path: string): Promise<void>;
  createNew(): Promise<boolean>;
  openLast(): Promise<boolean>;
  update(manual: boolean): Promise<void>;
}

export function startUpFlows(ctx: FlowContext, needs: Needs) {
  const { recoverOrphans, openPath, createNew, openLast, update } = needs;

  async function startUp(): Promise<void> {
    let launch: string | null = null;
    try {
      launch = (await takeLaunchFiles())[0] ?? null;
    } catch {
      launch = null;
    }
    let options: ReturnType<typeof cachedOptions> = null;
    try {
      options = (await fetchOptions(true)).options ?? null;
    } catch {
      options = null;
    }
    // Campaigns are saved into the chosen folder unless the user picks another; the options
    // dialog updates the same copy, so a folder chosen there holds at once.
    setCampaignsFolderSource(() => cachedOptions()?.campaignsFolder);
    if (await recoverOrphans()) {
      if (launch) await openPath(launch);
    } else {
      if (launch) {
        if (await createNew()) await openPath(launch);
      } else if (options?.startup === 'last') {
        if (!(await openLast())) await createNew();
      } else {
        if ((await createNew()) && options?.startup !== 'new') ctx.showHome(true);
      }
      await ctx.showLegacyNotice?.();
    }
    if (options?.checkUpdates !== false) await (ctx.checkUpdates ? ctx.checkUpdates() : update(false));
  }

  async function launchFiles(): Promise<void> {
    try {
      const path = (await takeLaunchFiles())[0];
      if (path) await openPath(path);
    } catch {
      // nothing handed over
    }
  }

  return { startUp, launchFiles };
}
