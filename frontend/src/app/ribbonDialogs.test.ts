// The ribbon's dialogs are named by the keys of their one table. The lines marked @ts-expect-error
// are checked by the build's tsc: were the keys plain text again, a mark would stand over no error
// and the build would fail on it.
import { describe, expect, it } from 'vitest';
import { TABS, type RibbonDialogKey, type RibbonServices, type TabKey } from './layout';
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
  it('each dialog of the table with a button is on its tab, under its label, and opens its key; no other button opens one', () => {
    for (const rollbackOffered of [true, false]) {
      const shown = new Map<string, RibbonDialogKey>();
      for (const tab of TABS) {
        const opened: RibbonDialogKey[] = [];
        for (const group of ribbonGroups(tab.key, false, null, { ...actions(opened), rollbackOffered }))
          for (const b of group.buttons) {
            const before = opened.length;
            b.onClick();
            if (opened.length > before) shown.set(`${tab.key}/${group.key}/${b.label}`, opened[opened.length - 1]);
          }
      }
      const expected = new Map<string, RibbonDialogKey>();
      for (const [key, row] of Object.entries(ribbonDialogs) as [RibbonDialogKey, (typeof ribbonDialogs)[RibbonDialogKey]][]) {
        expect(typeof row.open).toBe('function');
        const b = row.button;
        if (b && (b.offered !== 'rollback' || rollbackOffered)) expected.set(`${b.tab}/${b.group}/${b.label}`, key);
      }
      expect(shown).toEqual(expected);
    }
    // What the ribbon of the settings tab shows, in the table's order after the group's own buttons.
    const labels = (tab: TabKey) =>
      ribbonGroups(tab, false, null, actions([])).flatMap((g) => g.buttons.map((b) => b.label));
    expect(labels('settings')).toEqual(['Options', 'Réseau']);
    expect(labels('help')).toEqual(['Aide en ligne', 'Support', 'À propos', 'Ancienne version']);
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
