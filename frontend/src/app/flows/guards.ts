// The checks a flow makes before the campaign leaves the window: no sending running, and the
// core's close done.
import { callDoc, docClose, sendingAsked } from '../../bridge';
import { uiText } from '../../text';
import { showError } from '../../ui/notice';

const refuse = () => showError(uiText('Un envoi est en cours : attendez qu\'il se termine avant de fermer ou de changer de campagne.'));

/**
 * A sending this window asked for holds the campaign from the call on, before the core knows it
 * runs (it asks the service first): leaving then would drop a sending the user confirmed.
 */
export function sendingOfThisWindow(): boolean {
  if (!sendingAsked()) return false;
  refuse();
  return true;
}

export async function sendingRunning(): Promise<boolean> {
  if (sendingOfThisWindow()) return true;
  try {
    const progress = await callDoc('send_progress');
    if (progress === null || progress === undefined) return false;
    refuse();
    return true;
  } catch {
    return false;
  }
}

export async function closeDocument(): Promise<boolean> {
  try {
    await docClose();
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}
