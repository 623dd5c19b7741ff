import { describe, expect, it } from 'vitest';
import { columnWindow, PageCache, PendingValues, pagesOf, rowWindow, scrollFor } from './paging';
import type { GridRow } from './rows';

const row = (id: number, email: string, values: string[] = []): GridRow => ({
  id,
  email,
  state: 'ok',
  highlight: null,
  consent: null,
  sentAt: null,
  sentMarkedAt: null,
  problem: null,
  values,
});

describe('window of drawn rows and its pages', () => {
  it.each([
    // scrollTop, viewport, viewLen, first, end, pages
    [0, 400, 0, 0, 0, []],
    [0, 400, 5, 0, 5, [0]],
    [0, 400, 100_000, 0, 29, [0]],
    [50_000 * 24, 400, 100_000, 49_988, 50_029, [499, 500]],
    [(100_000 - 10) * 24, 400, 100_000, 99_978, 100_000, [999]],
    [102 * 24, 456, 100_000, 90, 133, [0, 1]],
  ])('top %i, viewport %i, %i rows', (top, viewport, len, first, end, pages) => {
    const w = rowWindow(top, viewport, len);
    expect(w).toEqual({ first, end });
    expect(pagesOf(w)).toEqual(pages);
  });

  it('scrolls a row into the area under the sticky header only when it is outside', () => {
    expect(scrollFor(10, 1000, 400)).toBe(240);
    expect(scrollFor(50, 1000, 400)).toBeNull();
    expect(scrollFor(100, 1000, 400)).toBe(100 * 24 + 24 - 400 + 26);
  });
});

describe('columns drawn', () => {
  const widths = [150, 150, 40, 600, 150, 150];
  it.each([
    // scrollLeft, width, first, end: the columns start 426 px into the row, 300 px drawn beyond either side
    [0, null, 0, 6],
    [0, 0, 0, 0],
    [0, 400, 0, 2],
    [0, 900, 0, 4],
    [1200, 400, 3, 6],
    [5000, 400, 0, 0],
  ])('scrolled to %s, %s px wide', (left, width, first, end) => {
    expect(columnWindow(widths, left, width, 426)).toEqual({ first, end });
  });
  it('draws none of an empty list', () => expect(columnWindow([], 0, 400, 426)).toEqual({ first: 0, end: 0 }));
});

describe('page cache', () => {
  it('asks each page once per version while in flight, and keeps old rows until the new ones are in', () => {
    const c = new PageCache();
    c.sync(1);
    expect(c.claim({ first: 90, end: 130 })).toEqual([0, 1]);
    expect(c.claim({ first: 90, end: 130 })).toEqual([]);
    const g1 = c.generation;
    expect(c.arrive(g1, 0, [row(1, 'a@x.fr')])).toBe(true);
    expect(c.arrive(g1, 1, [row(101, 'b@x.fr')])).toBe(true);
    expect(c.row(100)?.email).toBe('b@x.fr');

    // a new version: old rows still drawn, the same pages asked again, late answers dropped
    c.sync(2);
    expect(c.row(0)?.email).toBe('a@x.fr');
    expect(c.loaded(0)).toBeUndefined();
    expect(c.claim({ first: 90, end: 130 })).toEqual([0, 1]);
    expect(c.arrive(g1, 0, [row(9, 'late@x.fr')])).toBe(false);
    c.arrive(c.generation, 0, [row(1, 'a2@x.fr')]);
    expect(c.row(100)?.email).toBe('b@x.fr');
    c.arrive(c.generation, 1, [row(101, 'b2@x.fr')]);
    expect(c.row(0)?.email).toBe('a2@x.fr');
    expect(c.row(100)?.email).toBe('b2@x.fr');
  });

  it('forgets a failed page so that the next window asks it again', () => {
    const c = new PageCache();
    c.sync(0);
    expect(c.claim({ first: 0, end: 10 })).toEqual([0]);
    c.fail(c.generation, 0);
    expect(c.claim({ first: 0, end: 10 })).toEqual([0]);
  });
});

describe('pending values', () => {
  it('stay while in flight and go when a reload shows the same value', () => {
    const p = new PendingValues();
    p.set(1, 'email', 'a@x.fr');
    p.set(1, 7, 'Dupont');
    p.confirm([row(1, 'old@x.fr', ['Dupont'])], 1, [7]);
    expect(p.get(1, 'email')).toBe('a@x.fr');
    expect(p.get(1, 7)).toBeUndefined();
  });

  it('once the edit replied, the next version shows the stored value even when the core changed it', () => {
    const p = new PendingValues();
    p.set(1, 'email', ' Ann@Example.FR');
    p.settle(1, 'email', ' Ann@Example.FR', 3);
    // a page of the version the reply was sent from keeps the typed value on screen
    p.confirm([row(1, 'old@x.fr')], 3, []);
    expect(p.get(1, 'email')).toBe(' Ann@Example.FR');
    p.confirm([row(1, 'Ann@example.fr')], 4, []);
    expect(p.get(1, 'email')).toBeUndefined();
  });

  it('a newer edit of the same cell is not settled by an older reply', () => {
    const p = new PendingValues();
    p.set(1, 'email', 'a@x.fr');
    p.set(1, 'email', 'b@x.fr');
    p.settle(1, 'email', 'a@x.fr', 1);
    p.confirm([row(1, 'a@x.fr')], 2, []);
    expect(p.get(1, 'email')).toBe('b@x.fr');
    p.drop(1, 'email');
    expect(p.size).toBe(0);
  });
});
