// The checks a flow makes before the campaign leaves the window: no sending running, and the
// core's close done.
import { callDoc, docClose } from '../../bridge';
import { uiText } from '../../text';
import { showError } from '../../ui/notice';

export async function sendingRunning(): Promise<boolean> {
  try {
    const progress = await callDoc('send_progress');
    if (progress === null || progress === undefined) return false;
    showError(uiText('Un envoi est en cours : attendez qu\'il se termine avant de fermer ou de changer de campagne.'));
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
