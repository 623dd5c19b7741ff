// The application quit, or the account signed out, once the campaign is closed.
import { destroy } from '../../bridge';
import type { FlowContext } from './context';
import { closeDocument, sendingRunning } from './guards';

export function leaveFlows(ctx: FlowContext, confirmUnsaved: () => Promise<boolean>) {
  async function quit(): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    try {
      await ctx.closeEditor(false);
    } catch {
      // the editor is gone already
    }
    if (!(await closeDocument())) return;
    await destroy();
  }

  async function signOut(again: boolean): Promise<void> {
    if (await sendingRunning()) return;
    if (!(await confirmUnsaved())) return;
    if (!(await closeDocument())) return;
    ctx.leave(again);
  }

  return { quit, signOut };
}
