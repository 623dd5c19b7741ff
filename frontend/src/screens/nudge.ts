// A modal dialog never closes on a click outside it: the click makes it flash instead, so the
// user sees which window waits for an answer.
import type { MouseEvent } from 'react';

/** Mouse-down handler of a modal backdrop: on the backdrop itself, restarts the dialog's flash. */
export function nudgeDialog(e: MouseEvent<HTMLElement>): void {
  if (e.target !== e.currentTarget) return;
  e.preventDefault();
  const dialog = e.currentTarget.querySelector<HTMLElement>('[role="dialog"], [role="alertdialog"]');
  if (!dialog) return;
  dialog.classList.remove('rv-nudge');
  void dialog.offsetWidth; // restarts the animation
  dialog.classList.add('rv-nudge');
}
