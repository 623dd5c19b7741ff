import { describe, expect, it } from 'vitest';
import { compareServerDates, parseServerDate } from './dates';

describe('server dates', () => {
  it.each<[string, string | null]>([
    ['2026-07-01 12:00', '2026-07-01T10:00:00.000Z'],
    ['2026-01-15T12:00:30', '2026-01-15T11:00:30.000Z'],
    ['2026-07-01T12:00Z', '2026-07-01T12:00:00.000Z'],
    ['2026-07-01T12:00:00+02:00', '2026-07-01T10:00:00.000Z'],
    // spring gap: 02:30 does not exist, it is read one hour later
    ['2026-03-29 02:30', '2026-03-29T01:30:00.000Z'],
    // autumn overlap: the second 02:30, standard time
    ['2026-10-25 02:30', '2026-10-25T01:30:00.000Z'],
    ['', null],
    ['demain', null],
  ])('%j is %j', (text, iso) => {
    expect(parseServerDate(text)?.toISOString() ?? null).toBe(iso);
  });

  it('counts an unreadable date as the epoch', () => {
    expect(compareServerDates('x', '1970-01-01T00:00:00Z')).toBe(0);
    expect(compareServerDates('2026-07-01 12:00', '2026-07-01T10:00:00Z')).toBe(0);
  });
});
