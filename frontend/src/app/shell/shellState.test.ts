import { describe, expect, it } from 'vitest';
import type { DocInfo } from '../flows';
import { initialShellState, reduceShell, type ShellAction } from './shellState';

const run = (actions: ShellAction[]) => actions.reduce(reduceShell, initialShellState([], ''));
const info = { fileName: 'x.ruvarivedo' } as DocInfo;
const point = { step: 'message', status: 'warning', text: 'Sujet court' } as never;

describe('the shell state', () => {
  it('keeps the last checklist run across edits, and forgets it with the campaign', () => {
    const edited = run([{ type: 'checklistRun', version: 1, points: [point] }, { type: 'infoApplied', info }]);
    expect(edited.version).toBe(1);
    expect(edited.checked?.points).toEqual([point]);
    expect(reduceShell(edited, { type: 'documentReplaced' }).checked).toBeNull();
  });

  it('marks every known list with a failed synchronisation, and changes nothing without lists', () => {
    const lists = [{ kind: 'unsub', count: 3 }] as never;
    expect(run([{ type: 'listsRead', lists }, { type: 'listsFailed', error: 'hors ligne' }]).lists).toEqual([
      { kind: 'unsub', count: 3, error: 'hors ligne' },
    ]);
    const none = run([]);
    expect(reduceShell(none, { type: 'listsFailed', error: 'x' })).toBe(none);
  });
});
