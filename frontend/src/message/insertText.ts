// Putting a merge tag or an emoji where the user's caret is.

export interface Inserted {
  value: string;
  caret: number;
}

/** The text in place of the selection [start, end) (at the caret when both are equal). */
export function insertAt(value: string, start: number | null, end: number | null, text: string): Inserted {
  const s = Math.max(0, Math.min(start ?? value.length, value.length));
  const e = Math.max(s, Math.min(end ?? s, value.length));
  return { value: value.slice(0, s) + text + value.slice(e), caret: s + text.length };
}

/** Inserts into a text box, gives it the focus back and puts the caret after the text. */
export function insertIntoField(
  field: HTMLInputElement | HTMLTextAreaElement | null,
  value: string,
  text: string,
  onChange: (next: string) => void,
): void {
  const r = insertAt(value, field ? field.selectionStart : null, field ? field.selectionEnd : null, text);
  onChange(r.value);
  if (!field) return;
  // After React has written the new value.
  requestAnimationFrame(() => {
    field.focus();
    field.setSelectionRange(r.caret, r.caret);
  });
}

export const mergeTag = (name: string) => `{{${name}}}`;
