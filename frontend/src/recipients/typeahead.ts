// Keys typed between the request to add a row and the opening of its editor. Adding a row takes a
// round trip to the core; a fast typist has already typed the address (and Tab, and the next cell)
// by then. The buffer catches those keys on the window and hands them to the editor that opens.
export type Move = 'next' | 'prev' | 'down';
type Item = string | { move: Move };

export const HOLD_AFTER_TAB_MS = 1_500;

let buffer: Item[] | null = null;
let stopTimer: ReturnType<typeof setTimeout> | null = null;

function onKey(e: KeyboardEvent): void {
  if (!buffer || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
  if (e.key.length === 1) buffer.push(e.key);
  else if (e.key === 'Backspace') {
    const last = buffer[buffer.length - 1];
    if (typeof last === 'string') buffer.pop();
  } else if (e.key === 'Tab') buffer.push({ move: e.shiftKey ? 'prev' : 'next' });
  else if (e.key === 'Enter') buffer.push({ move: 'down' });
  else return;
  e.preventDefault();
  e.stopPropagation();
}

function cancelStop(): void {
  if (stopTimer !== null) clearTimeout(stopTimer);
  stopTimer = null;
}

export function startTypeAhead(): void {
  cancelStop();
  if (!buffer) window.addEventListener('keydown', onKey, true);
  buffer = [];
}

export function stopTypeAhead(): void {
  cancelStop();
  if (buffer) window.removeEventListener('keydown', onKey, true);
  buffer = null;
}

export function typeAheadActive(): boolean {
  return buffer !== null;
}

/**
 * The text typed up to the first move, and that move (null when none was typed). Without a move the
 * buffer stops; after `down` too; after `next` / `prev` it keeps listening a moment, so that typing
 * goes on into the next cell.
 */
export function drainTypeAhead(): { text: string; move: Move | null } {
  if (!buffer) return { text: '', move: null };
  let text = '';
  while (buffer.length > 0) {
    const item = buffer.shift() as Item;
    if (typeof item === 'string') {
      text += item;
      continue;
    }
    if (item.move === 'down') stopTypeAhead();
    else {
      cancelStop();
      stopTimer = setTimeout(stopTypeAhead, HOLD_AFTER_TAB_MS);
    }
    return { text, move: item.move };
  }
  stopTypeAhead();
  return { text, move: null };
}
