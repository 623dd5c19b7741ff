import { describe, expect, it } from 'vitest';
import type { ImportTarget } from '../bridge/generated';
import { setCurrentLocale } from '../text';
import { chooseTarget, importReportAction, importReportText } from './mapping';

describe('column mapping', () => {
  const headers = ['a', 'b', 'c'];
  const start: ImportTarget[] = [{ kind: 'email' }, { kind: 'column', id: 3 }, { kind: 'newColumn', label: 'c' }];
  it.each([
    ['a second address column turns the first to ignore', 2, 'email', [{ kind: 'ignore' }, { kind: 'column', id: 3 }, { kind: 'email' }]],
    ['the same existing column twice', 0, 'col:3', [{ kind: 'column', id: 3 }, { kind: 'ignore' }, { kind: 'newColumn', label: 'c' }]],
    ['two new columns may stand together', 1, 'newColumn', [{ kind: 'email' }, { kind: 'newColumn', label: 'b' }, { kind: 'newColumn', label: 'c' }]],
  ])('%s', (_, i, key, want) => {
    expect(chooseTarget(start, headers, i as number, key as string)).toEqual(want);
  });
});

describe('import report', () => {
  const report = { added: 0, invalid: 0, duplicate: 0, skippedEmpty: 2, newColumns: [], consentUnreadable: 0, consentYes: 0, typos: [] };
  it('always says how many came in, one form for 0 and 1 in French', () => {
    setCurrentLocale('fr');
    expect(importReportText(report, 0)).toBe('0 destinataire importé.');
  });
  it('lists what looks wrong, in English too', () => {
    setCurrentLocale('en');
    expect(importReportText({ ...report, added: 3, invalid: 1, newColumns: ['Ville', 'Pays'], consentUnreadable: 2 }, 2)).toBe(
      '3 recipients imported, 1 invalid address, 2 addresses seem mistyped, new columns: Ville, Pays, 2 unreadable consents, left unknown.',
    );
    setCurrentLocale('fr');
  });
  it('acts on the invalid addresses first, else on the typos', () => {
    expect(importReportAction({ ...report, invalid: 1 }, 11)).toEqual({ label: "Voir l'adresse invalide", fix: 'invalid' });
    expect(importReportAction({ ...report, invalid: 4 }, 0)).toEqual({ label: 'Voir les 4 adresses invalides', fix: 'invalid' });
    expect(importReportAction(report, 11)).toEqual({ label: 'Corriger les adresses mal tapées', fix: 'typos' });
    expect(importReportAction(report, 0)).toBeNull();
  });
});
