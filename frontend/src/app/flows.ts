// The document flows: start-up, new, open, save, close, recovery, anonymisation, quit and
// sign-out. They always read the current document from the shell after each await, never from
// a copy taken before. Cloud places plug in through `cloud`; without it every flow is local.
import type { FlowContext } from './flows/context';
import { anonymizeFlows } from './flows/anonymize';
import { campaignFlows } from './flows/campaign';
import { sendingRunning } from './flows/guards';
import { leaveFlows } from './flows/leave';
import { openFlows } from './flows/open';
import { orphanFlows, recoveryFirst } from './flows/recovery';
import { replaceFlows } from './flows/replace';
import { saveFlows } from './flows/save';
import { startUpFlows } from './flows/startup';
import { unsavedFlows } from './flows/unsaved';

export type { CloudFlows, CloudRef, DocInfo, FlowContext, RecentEntry } from './flows/context';

export function makeFlows(ctx: FlowContext) {
  // Leaving the campaign may save it, and a save to another place first asks about a sending its
  // file does not hold yet: the two meet through `save`, called only once both are made.
  const { confirmUnsaved, keepSendingInFile } = unsavedFlows(ctx, () => save());
  const { save } = saveFlows(ctx, keepSendingInFile);
  const { anonymizeOffer } = anonymizeFlows(ctx, save);
  const { createNew, newCampaign, closeToHome, followUp } = campaignFlows(ctx, confirmUnsaved);
  const { openPath, open, openCloud, openRecent, openLast } = openFlows(ctx, { confirmUnsaved, anonymizeOffer });
  const { recoverOrphans } = orphanFlows(ctx);
  const { update, rollback } = replaceFlows(ctx, { confirmUnsaved, createNew });
  const { startUp, launchFiles } = startUpFlows(ctx, { recoverOrphans, openPath, createNew, openLast, update });
  const { quit, signOut } = leaveFlows(ctx, confirmUnsaved);

  return { hasCloud: !!ctx.cloud, recoveryFirst, openCloud, sendingRunning, confirmUnsaved, newCampaign, followUp, closeToHome, open, openPath, openRecent, save, startUp, launchFiles, quit, signOut, anonymizeOffer, recoverOrphans, update, rollback };
}

export type Flows = ReturnType<typeof makeFlows>;
