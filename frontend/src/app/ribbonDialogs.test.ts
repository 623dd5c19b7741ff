// The ribbon's dialogs are named by the keys of their one table. The lines marked @ts-expect-error
// are checked by the build's tsc: were the keys plain text again, a mark would stand over no error
// and the build would fail on it.
import { describe, expect, it } from 'vitest';
import { TABS, type RibbonDialogKey, type RibbonServices } from './layout';
import { ribbonGroups, type RibbonActions } from './Ribbon';
import { isRibbonDialogKey, ribbonDialogs } from './ribbonDialogs';
import { initialShellState, reduceShell } from './shell/shellState';

const actions = (opened: RibbonDialogKey[]): RibbonActions => ({
  newCampaign() {},
  open() {},
  save() {},
  accountPage() {},
  openDialog: (key) => void opened.push(key),
  help() {},
  changeAccount() {},
  signOut() {},
  rollbackOffered: true,
});

describe('the ribbon dialogs', () => {
  it('each dialog of the table with a button is on its tab and group, under its label, after the group\'s own buttons in the table\'s order, and opens its key; no other button opens one', () => {
    const rows = Object.entries(ribbonDialogs) as [RibbonDialogKey, (typeof ribbonDialogs)[RibbonDialogKey]][];
    for (const rollbackOffered of [true, false]) {
      const offered = rows.filter(([, row]) => row.button && (row.button.offered !== 'rollback' || rollbackOffered));
      const shown = new Map<string, RibbonDialogKey>();
      for (const tab of TABS) {
        const opened: RibbonDialogKey[] = [];
        for (const group of ribbonGroups(tab.key, false, null, { ...actions(opened), rollbackOffered })) {
          // Each button's dialog, if it opens one: the group's own buttons first, then its dialogs.
          const opens = group.buttons.map((b) => {
            const before = opened.length;
            b.onClick();
            return opened.length > before ? opened[opened.length - 1] : null;
          });
          const first = opens.findIndex((k) => k !== null);
          const dialogs = first < 0 ? [] : opens.slice(first);
          expect(dialogs).not.toContain(null);
          const inTable = offered.filter(([, row]) => row.button!.tab === tab.key && row.button!.group === group.key);
          expect(dialogs).toEqual(inTable.map(([key]) => key));
          group.buttons.forEach((b, i) => {
            if (opens[i]) shown.set(`${tab.key}/${group.key}/${b.label}`, opens[i]!);
          });
        }
      }
      const expected = new Map<string, RibbonDialogKey>();
      for (const [key, row] of rows) {
        expect(typeof row.open).toBe('function');
        const b = row.button;
        if (b && (b.offered !== 'rollback' || rollbackOffered)) expected.set(`${b.tab}/${b.group}/${b.label}`, key);
      }
      expect(shown).toEqual(expected);
    }
  });

  it.each([
    ['senders', true],
    ['lists:bounce', true],
    ['sender', false],
    ['toString', false],
    ['constructor', false],
    ['', false],
  ])('a key that comes as text (%j) names a dialog only when the table holds it', (key, named) => {
    expect(isRibbonDialogKey(key)).toBe(named);
  });

  it('a mistyped key does not compile where a dialog is opened', () => {
    const opened: RibbonDialogKey[] = [];
    // @ts-expect-error a button's key that names no dialog
    actions(opened).openDialog('sender');
    const services: Pick<RibbonServices, 'openDialog'> = { openDialog: (key) => void opened.push(key) };
    // @ts-expect-error a dialog opening another by a key that names none
    services.openDialog?.('option');
    const shell = initialShellState([], '');
    // @ts-expect-error the shell's state holds only keys of the table
    const state = reduceShell(shell, { type: 'dialogOpened', key: 'lists:unsubscribe' });
    // At run time the calls above still pass their text through: only the compiler stands guard.
    expect(opened).toEqual(['sender', 'option']);
    expect(state.dialog).toBe('lists:unsubscribe');
  });
});
