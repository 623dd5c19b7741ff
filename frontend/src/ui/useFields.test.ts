import { describe, expect, it } from 'vitest';
import { applyPatch } from './useFields';

interface S {
  n: number;
  text: string;
  list: string[] | null;
}

const start: S = { n: 1, text: 'a', list: null };

describe('applyPatch', () => {
  it('changes the named fields only, from their old values, and keeps the state when nothing changes', () => {
    const list = ['x'];
    for (const [patch, expected] of [
      [{ n: (v: number) => v + 1, text: 'b' }, { n: 2, text: 'b', list: null }],
      [{ list }, { n: 1, text: 'a', list }],
      [{ list: (old: string[] | null) => [...(old ?? []), 'y'] }, { n: 1, text: 'a', list: ['y'] }],
    ] as const) {
      const next = applyPatch(start, patch as never);
      expect(next).toEqual(expected);
      expect(next).not.toBe(start);
    }
    expect(start).toEqual({ n: 1, text: 'a', list: null });
    for (const same of [{}, { n: 1 }, { text: (t: string) => t, list: null }])
      expect(applyPatch(start, same as never)).toBe(start);
  });
});
