// Interface texts are written in French and translated when shown, through the same
// French -> English table the core uses.
import table from '../../src/i18n/en.json';

export type Locale = 'fr' | 'en';

const english: Record<string, string> = table as Record<string, string>;
let locale: Locale = 'fr';

export function currentLocale(): Locale {
  return locale;
}

/** Makes the language current (no storage, no listeners: those come with the language choice). */
export function setCurrentLocale(next: Locale): void {
  locale = next;
}

// Inside a sentence "e-mail" must not break across lines: a non-breaking hyphen (U+2011).
function keepEmailTogether(text: string): string {
  return text.includes(' ') ? text.replace(/([eE])-mail/g, '$1\u2011mail') : text;
}

/** The English row of a French text when the language is English, else the text itself. */
export function lookupText(text: string): string {
  const row = locale === 'en' && Object.hasOwn(english, text) ? english[text] : text;
  return keepEmailTogether(row);
}

export type TextValues = Record<string, unknown>;

/** Fills {name} placeholders whose name is a key of the values; others stay as written. */
export function fillValues(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z_][A-Za-z0-9_]*)\}/g, (whole, name: string) => {
    if (!Object.hasOwn(values, name)) return whole;
    const v = values[name];
    return v === null || v === undefined ? '' : String(v);
  });
}

export function uiText(text: string, values?: TextValues): string {
  return fillValues(lookupText(text), values);
}
