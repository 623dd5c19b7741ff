// What a shown text was made from, found again so that it can be shown in the other language. A
// text the page made is remembered as it is made (text.ts). A text the core made (a failure, a
// warning) reaches the page already in the interface language: the shared table is read
// backwards for it, in either language, to the French row it was made from and its values.
import table from '../../src/i18n/en.json';
import { currentLocale, keepEmailTogether, remember, sourceOf, type Locale, type TextSource } from './text';

const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

// Values that carry a message of their own (a failure inside a failure): read back in turn.
const MESSAGE_VALUES = new Set(['e', 'error', 'detail', 'reason', 'message', 'text']);
const MAX_DEPTH = 3;

interface Row {
  french: string;
  /** The row's text in one language, as shown (the e-mail hyphen applied), cut at its placeholders. */
  literals: string[];
  pattern: RegExp;
  /** How much of the row is its own text: the most specific row wins. */
  weight: number;
}

interface Side {
  exact: Map<string, string>;
  rows: Row[];
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function rowOf(french: string, shown: string): Row | null {
  const literals: string[] = [];
  const seen = new Set<string>();
  let source = '^';
  let last = 0;
  for (const m of shown.matchAll(PLACEHOLDER)) {
    literals.push(shown.slice(last, m.index));
    source += escape(shown.slice(last, m.index));
    source += seen.has(m[1]) ? `\\k<${m[1]}>` : `(?<${m[1]}>[\\s\\S]*?)`;
    seen.add(m[1]);
    last = m.index + m[0].length;
  }
  literals.push(shown.slice(last));
  source += `${escape(shown.slice(last))}$`;
  // A row of punctuation around its values ("{path} : {e}") would read any text: it is left out.
  if (!/\p{L}/u.test(literals.join(''))) return null;
  return { french, literals, pattern: new RegExp(source, 'u'), weight: literals.join('').length };
}

function buildSide(lang: Locale): Side {
  const exact = new Map<string, string>();
  const rows: Row[] = [];
  for (const [french, english] of Object.entries(table as Record<string, string>)) {
    // Context rows are words the page picks by context; the core's date patterns are no texts.
    if (french.includes('::') || /%-?[A-Za-z]/.test(french)) continue;
    const shown = keepEmailTogether(lang === 'fr' ? french : english);
    if (!exact.has(shown)) exact.set(shown, french);
    if (/\{[A-Za-z_]\w*\}/.test(shown)) {
      const row = rowOf(french, shown);
      if (row) rows.push(row);
    }
  }
  rows.sort((a, b) => b.weight - a.weight);
  return { exact, rows };
}

const sides: Partial<Record<Locale, Side>> = {};
const side = (lang: Locale) => (sides[lang] ??= buildSide(lang));

// A count of a thousand or more, grouped as the language groups it, is formatted again when shown.
const GROUPED: Record<Locale, RegExp> = { fr: /^-?\d{1,3}(?:[\u202f\u00a0 ]\d{3})+$/, en: /^-?\d{1,3}(?:,\d{3})+$/ };

function readInLanguage(given: string, lang: Locale, depth: number): TextSource | null {
  const { exact, rows } = side(lang);
  // A text may hold its quotes with no-break spaces (the sending's subject): the rows have plain ones.
  const shown = given.replace(/«\u00a0/g, '« ').replace(/\u00a0»/g, ' »');
  const french = exact.get(shown);
  if (french !== undefined) return { text: french };
  for (const row of rows) {
    if (!row.literals.every((l) => shown.includes(l))) continue;
    const m = row.pattern.exec(shown);
    if (!m?.groups) continue;
    const values: Record<string, string> = {};
    const numbers: Record<string, number> = {};
    const inner: Record<string, TextSource> = {};
    for (const [name, value] of Object.entries(m.groups)) {
      const nested = MESSAGE_VALUES.has(name) && depth < MAX_DEPTH ? coreSource(value, depth + 1) : null;
      if (nested) inner[name] = nested;
      else if (GROUPED[lang].test(value)) numbers[name] = Number(value.replace(/[^\d-]/g, ''));
      else values[name] = value;
    }
    return {
      text: row.french,
      values,
      ...(Object.keys(numbers).length > 0 && { numbers }),
      ...(Object.keys(inner).length > 0 && { inner }),
    };
  }
  return null;
}

/** The French row and values a text of the table was made from, read in the current language
 *  first (a reply may still be in the language of before a switch); null for a text of no row. */
export function coreSource(shown: string, depth = 0): TextSource | null {
  const now = currentLocale();
  return readInLanguage(shown, now, depth) ?? readInLanguage(shown, now === 'fr' ? 'en' : 'fr', depth);
}

/** What a shown text was made from, by the page or by the core; null when nothing is known of it. */
export function textSource(shown: string): TextSource | null {
  const made = sourceOf(shown);
  if (!made) return coreSource(shown);
  if ('parts' in made || !made.values) return made;
  // A value the page put in may itself be a text it made, or a message of the core.
  const inner: Record<string, TextSource> = { ...made.inner };
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(made.values)) {
    const nested = value === '' ? null : (sourceOf(value) ?? (MESSAGE_VALUES.has(name) ? coreSource(value, 1) : null));
    if (nested) inner[name] = nested;
    else values[name] = value;
  }
  return Object.keys(inner).length > 0 ? { ...made, values, inner } : made;
}

/** Texts joined into one (a report of several counts, a result and the core's failure), which
 *  keeps its pieces so that it can be shown again in another language. */
export function joinTexts(pieces: string[], separator: string, end = ''): string {
  const parts: (string | TextSource)[] = [];
  pieces.forEach((piece, i) => {
    if (i > 0) parts.push(separator);
    parts.push(textSource(piece) ?? piece);
  });
  if (end) parts.push(end);
  return remember(pieces.join(separator) + end, { parts });
}
