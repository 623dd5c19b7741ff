import { afterEach, describe, expect, it } from 'vitest';
import {
  formatCalendarDate,
  formatDateTime,
  formatTime,
  fromLocalInput,
  isCurrent,
  isNotPast,
  isWithinDays,
  parisToday,
  setDisplayZone,
  toZonedIso,
} from './dates';
import { formatNumber, pluralText, setCurrentLocale, uiTextIn, type Locale } from './text';

afterEach(() => {
  setCurrentLocale('fr');
  setDisplayZone(null);
});

describe('plurals and numbers', () => {
  it.each<[Locale, number, string]>([
    ['fr', 0, '0 destinataire'],
    ['en', 0, '0 recipients'],
    ['fr', 1, '1 destinataire'],
    ['en', 1, '1 recipient'],
    ['fr', 1.5, '1,5 destinataire'],
    ['en', 1.5, '1.5 recipients'],
    ['fr', -1, '-1 destinataire'],
    ['en', -1, '-1 recipient'],
    ['fr', 2, '2 destinataires'],
    ['fr', 1234, '1\u202f234 destinataires'],
    ['en', 1234, '1,234 recipients'],
  ])('%s %d', (lang, n, expected) => {
    setCurrentLocale(lang);
    expect(pluralText(n, '{n} destinataire', '{n} destinataires')).toBe(expected);
  });

  it('lets the caller set n and keeps other values', () => {
    expect(pluralText(3, '{n} e-mail', '{n} e-mails', { n: 'trois' })).toBe('trois e\u2011mails');
    expect(formatNumber(0.256, { style: 'percent', maximumFractionDigits: 1 })).toBe('25,6\u00a0%');
  });

  it.each<[string, string]>([
    ['bouton', 'Connect'],
    ['écran de connexion', 'Sign in'],
    ['ailleurs', 'Connection'],
  ])('"Connexion" in the context %j', (context, english) => {
    setCurrentLocale('en');
    expect(uiTextIn(context, 'Connexion')).toBe(english);
  });
});

describe('dates in the display zone', () => {
  // Paris summer time starts on 2026-03-29 and ends on 2026-10-25.
  it.each<[string, string, string]>([
    ['2026-03-28 12:00', 'Europe/Paris', '28/03/2026 12:00'],
    ['2026-03-29 12:00', 'Europe/Paris', '29/03/2026 12:00'],
    ['2026-03-29 02:30', 'Europe/Paris', '29/03/2026 03:30'],
    ['2026-10-25 12:00', 'UTC', '25/10/2026 11:00'],
    ['2026-10-24 12:00', 'UTC', '24/10/2026 10:00'],
    ['2026-07-01 12:00', 'America/New_York', '01/07/2026 06:00'],
  ])('server time %s shown in %s', (text, zone, expected) => {
    setDisplayZone(zone);
    expect(formatDateTime(text)).toBe(expected);
  });

  it('formats time by language and returns the fallback for unreadable values', () => {
    setDisplayZone('Europe/Paris');
    expect(formatTime('2026-07-01 09:05')).toBe('09:05');
    setCurrentLocale('en');
    expect(formatTime('2026-07-01 09:05')).toBe('9:05 AM');
    expect(formatDateTime('pas une date', 'short', '?')).toBe('?');
    expect(formatCalendarDate('2026-12-31T23:30:00Z')).toBe('12/31/26');
  });

  it('keeps the Paris day whatever the display zone', () => {
    setDisplayZone('America/New_York');
    // 23:30 UTC on 31 December is already 1 January in Paris
    expect(parisToday(Date.parse('2026-12-31T23:30:00Z'))).toBe('2027-01-01');
  });

  it.each<[string, string]>([
    ['Europe/Paris', '2026-01-15T12:00:00+01:00'],
    ['America/New_York', '2026-01-15T06:00:00-05:00'],
    ['Asia/Kolkata', '2026-01-15T16:30:00+05:30'],
  ])('zoned text in %s', (zone, expected) => {
    setDisplayZone(zone);
    const instant = Date.parse('2026-01-15T11:00:00Z');
    expect(toZonedIso(instant)).toBe(expected);
    expect(fromLocalInput(expected.slice(0, 16))?.getTime()).toBe(instant);
  });

  it('compares day windows on their first ten characters', () => {
    const today = '2026-06-10';
    expect(isCurrent(null, '2026-06-10T00:00:00', today)).toBe(true);
    expect(isCurrent('2026-06-11', '2026-07-01', today)).toBe(false);
    expect(isCurrent('2026-06-01', null, today)).toBe(false);
    expect(isNotPast('2026-06-09', today)).toBe(false);
    expect(isWithinDays('2026-07-10', 30, today)).toBe(true);
    expect(isWithinDays('2026-07-11', 30, today)).toBe(false);
  });
});
