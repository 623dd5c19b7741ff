import { afterEach, describe, expect, it } from 'vitest';
import { setDisplayZone } from '../dates';
import { isOpenCampaign, recentTooltip } from './Backstage';
import type { DocInfo, RecentEntry } from './flows';
import { entryState, type RecentSummary } from './HomePage';

afterEach(() => setDisplayZone(null));

const entry = (over: Partial<RecentEntry> = {}): RecentEntry => ({
  path: '/c/Relance.ruvarivedo',
  fileName: 'Relance.ruvarivedo',
  folder: '/c',
  openedAt: '2026-05-02T08:00:00Z',
  exists: true,
  cloud: null,
  ...over,
});
const summary = (over: Partial<RecentSummary> = {}): RecentSummary => ({
  path: '/c/Relance.ruvarivedo',
  recipients: 2,
  hasMessage: false,
  nextScheduled: null,
  upcoming: 0,
  lastSent: null,
  modifiedAt: '2026-05-03T08:00:00Z',
  ...over,
});
const cloud = { folder: '/Clients', name: 'Relance.ruvarivedo', account: 'T1', size: 0, modified: '' };

describe('recent campaigns', () => {
  it.each<[string, RecentEntry, RecentSummary | undefined, [string | null, string | null, string]]>([
    ['missing file', entry({ exists: false }), summary(), ['Introuvable', 'ko', 'Fichier déplacé ou supprimé']],
    ['cloud entry, whatever its summary', entry({ cloud }), summary({ lastSent: '2026-05-01 10:00' }), ['Cloud', 'cloud', 'Ouverte le 2 mai 2026']],
    ['no summary', entry(), undefined, [null, null, 'Ouverte le 2 mai 2026']],
    ['scheduled', entry(), summary({ nextScheduled: '2026-06-01 09:30', lastSent: '2026-05-01 10:00' }), ['Planifiée', 'info', '1 juin 2026, 09:30 · 2 destinataires']],
    ['sent', entry(), summary({ lastSent: '2026-05-01 10:00' }), ['Envoyée', 'ok', 'Le 1 mai 2026 · 2 destinataires']],
    ['empty list', entry(), summary({ recipients: 0, hasMessage: true }), ['À préparer', 'warn', 'Liste à importer · modifiée le 3 mai 2026']],
    ['draft', entry(), summary({ hasMessage: true }), ['Brouillon', 'grey', 'Pas encore envoyée · 2 destinataires']],
    ['message missing', entry(), summary({ recipients: 1 }), ['À préparer', 'warn', 'Message à terminer · 1 destinataire']],
  ])('%s', (_, e, s, expected) => {
    setDisplayZone('Europe/Paris');
    const st = entryState(e, s);
    expect([st.tag, st.dot, st.text]).toEqual(expected);
  });

  it('marks the open campaign and names where an entry lives', () => {
    const info = { fileName: 'Relance.ruvarivedo', path: '/c/Relance.ruvarivedo', dirty: false, counts: { total: 0 }, message: {} } as DocInfo;
    expect(isOpenCampaign(entry(), info)).toBe(true);
    expect(isOpenCampaign(entry({ cloud }), info)).toBe(false);
    expect(isOpenCampaign(entry({ cloud }), { ...info, path: null, cloud })).toBe(true);
    expect(recentTooltip(entry({ cloud }))).toBe('/Clients › Relance.ruvarivedo');
    expect(recentTooltip(entry({ exists: false }))).toBe('Fichier introuvable (déplacé ou supprimé)');
  });
});
