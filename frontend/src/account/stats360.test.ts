import { describe, expect, it } from 'vitest';
import type { Stats360Campaign } from '../bridge/generated';
import { chartPoints, linePaths, listed, nextSort, rateOf, scaleTop } from './stats360';

const campaign = (id: string, over: Partial<Stats360Campaign> = {}): Stats360Campaign => ({
  id,
  name: id,
  createdOn: null,
  sendings: [{ id: `${id}-1`, at: null }],
  firstAt: null,
  lastAt: null,
  source: null,
  sent: 100,
  recipients: 100,
  consenting: 50,
  openersMeasured: 10,
  consentUnknown: 0,
  hard: 1,
  soft: 2,
  openers: 10,
  opens: 12,
  clickers: 5,
  clicks: 7,
  unsubs: 1,
  ...over,
});

describe('Vizorude 360 view', () => {
  it('tops the scale with the first round step above the largest rate', () => {
    const cases: Array<[number | null, number]> = [
      [null, 1], [0, 1], [3.2, 5], [4.9, 10], [0.5, 1], [12, 20], [23, 25], [24, 50], [96, 100],
    ];
    for (const [max, top] of cases) expect(scaleTop(max), String(max)).toBe(top);
  });

  it('has no open rate without consenting recipients, and breaks the line there', () => {
    const none = campaign('b', { consenting: 0, lastAt: '2026-02-01T00:00:00Z' });
    expect(rateOf(none, 'open')).toBeNull();
    const points = chartPoints(
      [campaign('c', { lastAt: '2026-03-01T00:00:00Z' }), none, campaign('a', { lastAt: '2026-01-01T00:00:00Z' }),
        campaign('d', { lastAt: '2026-04-01T00:00:00Z', openersMeasured: 25 })],
      'open',
    );
    expect(points.map((p) => p.name)).toEqual(['a', 'b', 'c', 'd']);
    expect(linePaths(points, scaleTop(50))).toEqual(['M168,72.4 L234,49']);
  });

  it('sorts names A to Z first, rates highest first with the unmeasured last', () => {
    const list = [campaign('Été'), campaign('alpha', { consenting: 0 }), campaign('Zoé', { openersMeasured: 40 })];
    let sort = nextSort({ key: 'lastAt', desc: true }, 'name');
    expect(listed(list, '', 0, sort).map((c) => c.id)).toEqual(['alpha', 'Été', 'Zoé']);
    sort = nextSort(sort, 'name');
    expect(listed(list, '', 0, sort).map((c) => c.id)).toEqual(['Zoé', 'Été', 'alpha']);
    sort = nextSort(sort, 'open');
    expect(listed(list, '', 0, sort).map((c) => c.id)).toEqual(['Zoé', 'Été', 'alpha']);
    expect(listed(list, 'ete', 0, sort).map((c) => c.id)).toEqual(['Été']);
    expect(listed(list, '', 101, sort)).toEqual([]);
  });
});
