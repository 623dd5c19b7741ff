// Every French text the interface passes to the text operations has its row in the shared table.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import table from '../../src/i18n/en.json';

const here = import.meta.dirname;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// The first literal argument of each call (plural calls: the two forms after the count).
const LITERAL = String.raw`(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")`;
const CALLS = [
  new RegExp(String.raw`\b(?:uiText|markText|lookupText|richText)\(\s*${LITERAL}`, 'g'),
  new RegExp(String.raw`\buiTextIn\(\s*${LITERAL}\s*,\s*${LITERAL}`, 'g'),
  new RegExp(String.raw`\bpluralText\(\s*[^,]+,\s*${LITERAL}\s*,\s*${LITERAL}`, 'g'),
];

const unescape = (s: string) => s.replace(/\\(.)/g, '$1');

export function quotedTexts(code: string): string[] {
  const out: string[] = [];
  for (const re of CALLS) {
    for (const m of code.matchAll(re)) {
      const found = m.slice(1).filter((x) => x !== undefined).map(unescape);
      if (re === CALLS[1]) out.push(found[1], `${found[0]}::${found[1]}`);
      else out.push(...found);
    }
  }
  return out;
}

describe('translation table', () => {
  it('reads the quoted texts of the calls', () => {
    expect(quotedTexts(`uiText('A « {n} »'); pluralText(n, "{n} l'a", '{n} b'); uiTextIn('bouton', 'Connexion')`)).toEqual([
      'A « {n} »',
      'Connexion',
      'bouton::Connexion',
      "{n} l'a",
      '{n} b',
    ]);
  });

  it('has a row for every text of the interface', () => {
    const rows = table as Record<string, string>;
    const missing = new Set<string>();
    for (const file of sources(here)) {
      for (const text of quotedTexts(readFileSync(file, 'utf8'))) {
        if (!Object.hasOwn(rows, text) && !text.includes('::')) missing.add(text);
      }
    }
    expect([...missing].sort()).toEqual([]);
  });
});
