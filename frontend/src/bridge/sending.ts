// The sending step: the send page's state and settings, the batch plan preview, the sending itself
// and the cancellation of a scheduled sending. Its progress and cancel are in progress.ts.
import { callDoc, consentBy } from './channel';
import type { Batches, Filters, SendMode } from './generated';

export const sendState = () => callDoc('send_state');
export const filtersSet = (filters: Filters) => callDoc('filters_set', { filters });
export const testAddressesSet = (emails: string[]) => callDoc('test_addresses_set', { emails });

// The sendings this window asked for that have not answered yet. The core says a sending runs
// only once its command has started, and the window's call may wait for a session renewal first:
// from the call on, the window knows.
let sendingsAsked = 0;

/** Whether a sending this window asked for has not answered yet. */
export const sendingAsked = () => sendingsAsked > 0;

export const sendCampaign = (
  mode: SendMode,
  scheduledAt?: string | null,
  account?: string | null,
  trackingAccount?: string | null,
) => {
  sendingsAsked += 1;
  return callDoc('send_campaign', {
    mode,
    scheduledAt: scheduledAt ?? null,
    account: account ?? null,
    trackingAccount: trackingAccount ?? null,
  }).finally(() => {
    sendingsAsked -= 1;
  });
};
/** The answer to the question a sending found on the service raised: marked by hand, or send anyway. */
export const sendElsewhereAnswer = (choice: 'marked' | 'send') => callDoc('send_elsewhere_answer', { choice });
export const trackingSet = (accountId: string, caption: string | null) =>
  callDoc('tracking_set', { accountId, caption: caption ?? '' });
export const batchesPlan = (batches: Batches, total: number, scheduledAt: string | null = null) =>
  callDoc('batches_plan', { batches, total, scheduledAt });
/** The identifier goes back as the history row gave it, text, so that no digit is lost. */
export const scheduledCancel = (sendingId: number) => callDoc('scheduled_cancel', { sendingId });
export const consentDeclare = (declared: boolean) => callDoc('consent_declare', { declared, by: consentBy() });
