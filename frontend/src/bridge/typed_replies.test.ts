// @vitest-environment node
// The page's type check follows the core's replies: a reply key renamed in a record (as the next
// `make ts-types` would write it) must stop the build where a screen reads the old key. Checked
// on a scratch copy of the page with the compiler the build runs.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const frontend = resolve(import.meta.dirname, '../..');
const generated = readFileSync(join(frontend, 'src/bridge/generated.ts'), 'utf8');

// generated.ts with one key renamed in each of the given records.
function renamed(text: string, record: string, key: string): string {
  const start = text.indexOf(`export type ${record} = {\n`);
  if (start < 0) throw new Error(`no record ${record} in generated.ts`);
  const end = text.indexOf('\n};\n', start);
  const body = text.slice(start, end);
  const line = new RegExp(`^(  )${key}(\\??: )`, 'm');
  if (!line.test(body)) throw new Error(`no key ${key} in ${record}`);
  return text.slice(0, start) + body.replace(line, `$1${key}Renamed$2`) + text.slice(end);
}

// generated.ts with one required key of a record made optional, as the type writer once wrote
// every key a reader may leave out, even in replies that always write it.
function loosened(text: string, record: string, key: string): string {
  const start = text.indexOf(`export type ${record} = {\n`);
  if (start < 0) throw new Error(`no record ${record} in generated.ts`);
  const end = text.indexOf('\n};\n', start);
  const body = text.slice(start, end);
  const line = new RegExp(`^(  )${key}: `, 'm');
  if (!line.test(body)) throw new Error(`no required key ${key} in ${record}`);
  return text.slice(0, start) + body.replace(line, `$1${key}?: `) + text.slice(end);
}

let scratch = '';
const copy = () => join(scratch, 'frontend');

// `tsc --noEmit` on the copy with generated.ts as `text`: the messages it gives, by file.
// The compiler takes tens of seconds on a loaded machine, so each test runs it once.
function errorsByFile(text: string): Map<string, string[]> {
  writeFileSync(join(copy(), 'src/bridge/generated.ts'), text);
  const errors = new Map<string, string[]>();
  try {
    execFileSync(join(frontend, 'node_modules/.bin/tsc'), ['--noEmit', '-p', copy()], { cwd: copy(), encoding: 'utf8' });
  } catch (e) {
    const out = String((e as { stdout?: string }).stdout ?? '');
    for (const m of out.matchAll(/^(\S+?)\(\d+,\d+\): error (.*)$/gm)) errors.set(m[1], [...(errors.get(m[1]) ?? []), m[2]]);
    if (errors.size === 0) throw e;
  }
  return errors;
}

const TSC_MS = 300_000;

describe('typed replies', () => {
  beforeAll(() => {
    scratch = mkdtempSync(join(tmpdir(), 'typed-replies-'));
    for (const part of ['src', 'tsconfig.json', 'vite.config.ts', 'package.json'])
      cpSync(join(frontend, part), join(copy(), part), { recursive: true });
    symlinkSync(join(frontend, 'node_modules'), join(copy(), 'node_modules'));
    // The translation table beside the core.
    symlinkSync(resolve(frontend, '../src'), join(scratch, 'src'));
  });
  afterAll(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it(
    'the copy checks clean with the committed types',
    () => {
      expect([...errorsByFile(generated).keys()]).toEqual([]);
    },
    TSC_MS,
  );

  // Replies that reached the page untyped before (doc_info, domains_list, export_rows, row_add,
  // rows_replace, the counts beside the information), and one screen that reads each key: with
  // every key renamed at once, each of these screens is faulted.
  const cases: [string, string, string][] = [
    ['DocInfo', 'fileName', 'src/app/shell/AppShell.tsx'],
    ['DomainStat', 'count', 'src/recipients/dialogs/DomainsDialog.tsx'],
    ['ExportResult', 'path', 'src/recipients/dialogs/ExportDialog.tsx'],
    ['RowsResult', 'ids', 'src/recipients/recipientsPage/RecipientsPage.tsx'],
    ['ReplaceReply', 'report', 'src/recipients/dialogs/ReplaceDialog.tsx'],
    ['InfoChanged', 'changed', 'src/recipients/dialogs/BatchDialog.tsx'],
    ['InfoRemoved', 'removed', 'src/app/flows/anonymize.ts'],
    ['DomainsRemoved', 'removed', 'src/recipients/dialogs/DomainsDialog.tsx'],
  ];
  it(
    'renaming a reply key breaks the check where the page reads it',
    () => {
      const errors = errorsByFile(cases.reduce((text, [record, key]) => renamed(text, record, key), generated));
      for (const [record, key, reader] of cases)
        expect([...errors.keys()], `${record}.${key}`).toContain(reader);
    },
    TSC_MS,
  );

  // The app commands' replies and the replies whose keys are required now that the writer says
  // which keys a reply always writes: a screen reads each without a cast.
  const appCases: [string, string, string][] = [
    ['UserProfile', 'email', 'src/screens/SessionRoot.tsx'],
    ['UpdateInfo', 'currentVersion', 'src/app/flows/replace.ts'],
    ['ImportPreview', 'totalRows', 'src/imports/ImportWizard.tsx'],
    ['CompetitorList', 'count', 'src/imports/connectors/CompetitorForm.tsx'],
    ['ImportReport', 'newColumns', 'src/imports/mapping.ts'],
    ['MessageOptionsReply', 'utmLocked', 'src/message/OptionsDialog.tsx'],
    ['OptionsReply', 'hasProxyPassword', 'src/screens/NetworkDialog.tsx'],
  ];
  it(
    'renaming a key of an app command reply or of a reply read without a cast breaks the screen',
    () => {
      const errors = errorsByFile(appCases.reduce((text, [record, key]) => renamed(text, record, key), generated));
      for (const [record, key, reader] of appCases)
        expect([...errors.keys()], `${record}.${key}`).toContain(reader);
    },
    TSC_MS,
  );

  // A screen that relies on a key every reply writes is faulted when the key could be left out.
  const requiredCases: [string, string, string][] = [
    ['ImportReport', 'typos', 'src/imports/index.tsx'],
    ['AppOptions', 'anonymize', 'src/options/OptionsDialog.tsx'],
    ['AnonymizeCheck', 'rows', 'src/app/flows/anonymize.ts'],
  ];
  it(
    'a key of a reply made optional breaks the screen that reads it as always there',
    () => {
      const errors = errorsByFile(requiredCases.reduce((text, [record, key]) => loosened(text, record, key), generated));
      for (const [record, key, reader] of requiredCases)
        expect([...errors.keys()], `${record}.${key}`).toContain(reader);
    },
    TSC_MS,
  );
});
