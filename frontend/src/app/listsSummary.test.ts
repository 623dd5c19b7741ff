import { afterEach, describe, expect, it } from 'vitest';
import { setDisplayZone } from '../dates';
import { listsSummary, type ListStatus } from './listsSummary';

afterEach(() => setDisplayZone(null));

const list = (kind: ListStatus['kind'], over: Partial<ListStatus> = {}): ListStatus => ({
  kind,
  tracking: null,
  caption: '',
  count: 0,
  syncedAt: null,
  error: null,
  ...over,
});
const now = Date.parse('2026-06-10T10:00:00Z');

describe('lists summary', () => {
  it("shows the bounces and the campaign's unsubscribe list, else the first", () => {
    const lists = [
      list('unsub', { tracking: 'A', caption: 'Principal', count: 12 }),
      list('unsub', { tracking: 'B', caption: 'Client', count: 1500 }),
      list('bounce', { count: 3 }),
      list('complaint', { count: 1 }),
    ];
    expect(listsSummary(lists, 'B', now).text).toBe('Désabonnés : 1\u202f500 · NPAI : 3');
    expect(listsSummary(lists, null, now).text).toBe('Désabonnés : 12 · NPAI : 3');
  });

  it.each<[string | null, string]>([
    [null, 'jamais synchronisée'],
    ['2026-06-10T09:59:30Z', 'à jour'],
    ['2026-06-10T09:35:00Z', 'à jour il y a 25 min'],
    ['2026-06-10 09:00', 'à jour le 10/06/2026 09:00'],
  ])('synchronised at %j reads %j', (syncedAt, words) => {
    setDisplayZone('Europe/Paris');
    const s = listsSummary([list('bounce', { count: 2, syncedAt })], null, now);
    expect(s.tooltip).toBe(`NPAI : 2, ${words}`);
  });

  it('names a failing list', () => {
    const s = listsSummary([list('unsub', { caption: 'Principal', error: 'HTTP 500' })], null, now);
    expect([s.error, s.tooltip]).toEqual([true, 'Désabonnés (Principal) : 0, jamais synchronisée (erreur : HTTP 500)']);
  });
});
