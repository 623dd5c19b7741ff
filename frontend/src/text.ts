// Interface texts are written in French and translated when shown, through the same
// French -> English table the core uses.
import { Fragment, createElement, useSyncExternalStore, type ReactNode } from 'react';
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
export function keepEmailTogether(text: string): string {
  return text.includes(' ') ? text.replace(/([eE])-mail/g, '$1\u2011mail') : text;
}

// French quotes hold to what they quote: a no-break space after « and before », so that a line
// never starts with » nor ends with «.
export function keepQuotesTogether(text: string): string {
  return text.replace(/« /g, '«\u00a0').replace(/ »/g, '\u00a0»');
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

// ---- the making of a shown text, kept so that a copy of it can be shown again in another language ----

/**
 * What a shown text was made from: a French text (in a context) with its values, the two forms of a
 * count, or pieces put one after the other. A value may be a number, formatted in the language it
 * is shown in, or a text made from a source of its own (`inner`).
 */
export type TextSource =
  | {
      text: string;
      context?: string;
      values?: Record<string, string>;
      numbers?: Record<string, number>;
      inner?: Record<string, TextSource>;
    }
  | { n: number; singular: string; plural: string; values?: Record<string, string>; inner?: Record<string, TextSource> }
  | { parts: (string | TextSource)[] };

// The latest texts made, by what they read: a notice keeps its maker from here.
const MAX_SOURCES = 500;
const sources = new Map<string, TextSource>();

function plainValues(values?: TextValues): Record<string, string> | undefined {
  if (!values) return undefined;
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(values)) out[k] = v === null || v === undefined ? '' : String(v);
  return out;
}

/** Keeps what a shown text was made from (a text joined from pieces keeps its pieces). */
export function remember(shown: string, source: TextSource): string {
  sources.delete(shown);
  if (sources.size >= MAX_SOURCES) sources.delete(sources.keys().next().value as string);
  sources.set(shown, source);
  return shown;
}

/** What a text shown lately was made from; null for a text made otherwise (a core message). */
export function sourceOf(shown: string): TextSource | null {
  return sources.get(shown) ?? null;
}

function valuesOf(values?: Record<string, string>, numbers?: Record<string, number>, inner?: Record<string, TextSource>): TextValues {
  const out: TextValues = { ...values };
  for (const [k, n] of Object.entries(numbers ?? {})) out[k] = formatNumber(n);
  for (const [k, v] of Object.entries(inner ?? {})) out[k] = textOf(v);
  return out;
}

/** The text a source makes in the current language. */
export function textOf(source: TextSource): string {
  if ('parts' in source) return source.parts.map((p) => (typeof p === 'string' ? p : textOf(p))).join('');
  if ('n' in source) return pluralText(source.n, source.singular, source.plural, valuesOf(source.values, undefined, source.inner));
  const values = valuesOf(source.values, source.numbers, source.inner);
  return source.context ? uiTextIn(source.context, source.text, values) : uiText(source.text, values);
}

export function uiText(text: string, values?: TextValues): string {
  return remember(fillValues(lookupText(text), values), { text, values: plainValues(values) });
}

/** Marks a French text of a constant table; it is translated where it is shown. */
export function markText(text: string): string {
  return text;
}

/** "en-US" or "fr-FR": the tag of every number and date shown. */
export function localeTag(): string {
  return locale === 'en' ? 'en-US' : 'fr-FR';
}

/** English: plural unless the absolute value is 1; French: plural from 2. */
export function isPlural(n: number, lang: Locale = locale): boolean {
  const a = Math.abs(n);
  return lang === 'en' ? a !== 1 : a >= 2;
}

/** The number formatted for the interface language (French groups with U+202F). */
export function formatNumber(n: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(localeTag(), options).format(n);
}

/** The form for n, translated, with {n} set to the formatted number unless the caller gives n. */
export function pluralText(n: number, singular: string, plural: string, values?: TextValues): string {
  const shown = fillValues(lookupText(isPlural(n) ? plural : singular), { n: formatNumber(n), ...values });
  // A count the caller formatted itself is formatted again in the language it is shown in.
  const kept = plainValues(values);
  if (kept && kept.n === formatNumber(n)) delete kept.n;
  return remember(shown, { n, singular, plural, values: kept });
}

/** The translated text cut at its placeholders; a placeholder named in parts becomes that part. */
export function richText(text: string, parts: Record<string, ReactNode>): ReactNode {
  const translated = lookupText(text);
  const pieces: ReactNode[] = [];
  const re = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;
  let last = 0;
  for (let m = re.exec(translated); m; m = re.exec(translated)) {
    if (!Object.hasOwn(parts, m[1])) continue;
    if (m.index > last) pieces.push(translated.slice(last, m.index));
    pieces.push(createElement(Fragment, { key: `${m[1]}-${m.index}` }, parts[m[1]]));
    last = m.index + m[0].length;
  }
  if (last < translated.length) pieces.push(translated.slice(last));
  return createElement(Fragment, null, ...pieces);
}

/** In English the row of "context::text", else the row of the text; in French the text. */
export function uiTextIn(context: string, text: string, values?: TextValues): string {
  const key = `${context}::${text}`;
  const row = locale === 'en' && Object.hasOwn(english, key) ? english[key] : null;
  const shown = fillValues(row === null ? lookupText(text) : keepEmailTogether(row), values);
  return remember(shown, { text, context, values: plainValues(values) });
}

// ---- the language choice ----

const LOCALE_KEY = 'ruvarivedo.locale';
let changeHook: ((next: Locale) => void) | null = null;
const subscribers = new Set<() => void>();

/** English for a tag that begins with "en" and a word boundary ("en", "en-US", "EN_gb"), else French. */
export function localeFromTag(tag: string | null | undefined): Locale {
  return tag && /^en\b/i.test(tag.replace('_', '-')) ? 'en' : 'fr';
}

/** The saved language, else the web view's. */
export function chooseLocale(): Locale {
  try {
    const saved = window.localStorage.getItem(LOCALE_KEY);
    if (saved === 'fr' || saved === 'en') return saved;
  } catch {
    // storage unavailable: the web view decides
  }
  return localeFromTag(typeof navigator === 'undefined' ? null : navigator.language);
}

/** Saves the language; when it changes, tells the core through the hook, then every subscriber. */
export function setLocale(next: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_KEY, next);
  } catch {
    // not kept for the next start
  }
  if (next === locale) return;
  locale = next;
  changeHook?.(next);
  for (const notify of [...subscribers]) notify();
}

/** The page's `lang` follows the interface language (hyphenation and assistive tools read it). */
export function followPageLanguage(next: Locale): void {
  document.documentElement.lang = next;
}

/** Installs the one change hook and calls it at once with the current language. */
export function onLocaleChange(hook: (next: Locale) => void): void {
  changeHook = hook;
  hook(locale);
}

/** Calls notify after each change of language; gives the function that stops it. */
export function subscribeLocale(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

/** The current language, redrawing the component when it changes. */
export function useLocale(): Locale {
  return useSyncExternalStore(subscribeLocale, currentLocale);
}
