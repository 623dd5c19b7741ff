import { afterEach, describe, expect, it } from 'vitest';
import type { SendingRow } from '../bridge/generated';
import { setDisplayZone } from '../dates';
import { setCurrentLocale } from '../text';
import { followGroupsOf, needsSync, pagerOf, segmentShare, sendingLabel, sendingsWithResults, toggleKind } from './model';
import { someKeys } from '../test/replies';

afterEach(() => {
  setCurrentLocale('fr');
  setDisplayZone(null);
});

const NOW = Date.parse('2026-12-17T12:00:00Z'); // 13:00 in Paris

const row = (over: Partial<SendingRow>): SendingRow =>
  someKeys<SendingRow>({
  id: 1,
  kind: 'real',
  campaignName: 'c',
  apiSendingId: '501',
  status: 'done',
  requestedAt: '2026-12-10 09:00:00',
  nbRequested: 10,
  ...over,
  });

describe('sendings with results', () => {
  it.each([
    ['a real sending sent', {}, true],
    ['a converted sending', { kind: 'legacy' }, true],
    ['a test sending', { kind: 'test' }, false],
    ['a sending the server never numbered', { apiSendingId: null }, false],
    ['an empty server number', { apiSendingId: '' }, false],
    ['a cancelled sending', { status: 'cancelled' }, false],
    ['a failed sending', { status: 'error' }, false],
    ['a sending planned for tomorrow', { scheduledFor: '2026-12-18 09:00:00' }, false],
    ['a sending planned an hour ago (Paris time)', { scheduledFor: '2026-12-17 12:00:00' }, true],
    ['a sending planned in ten minutes (Paris time)', { scheduledFor: '2026-12-17 13:10:00' }, false],
    ['an unreadable planned time', { scheduledFor: 'bientôt' }, false],
  ])('%s', (_name, over, kept) => {
    expect(sendingsWithResults([row(over as Partial<SendingRow>)], NOW)).toHaveLength(kept ? 1 : 0);
  });

  it('keeps the order of the send record', () => {
    const list = [row({ id: 3 }), row({ id: 1, kind: 'test' }), row({ id: 2 })];
    expect(sendingsWithResults(list, NOW).map((s) => s.id)).toEqual([3, 2]);
  });
});

describe('freshness of the results', () => {
  it.each([
    ['never synchronised', null, true],
    ['14 minutes ago', '2026-12-17 12:46:00', false],
    ['16 minutes ago', '2026-12-17 12:44:00', true],
    ['an hour ahead of a UTC reading (the stamp is Paris time)', '2026-12-17 12:59:00', false],
    ['unreadable', 'hier', true],
  ])('%s', (_name, at, due) => {
    expect(needsSync(1, at, NOW)).toBe(due);
  });

  it('never synchronises a campaign without sendings with results', () => {
    expect(needsSync(0, null, NOW)).toBe(false);
  });
});

describe('pager', () => {
  it.each([
    [0, 100, null],
    [0, 101, { from: 1, to: 100, hasPrevious: false, hasNext: true }],
    [100, 101, { from: 101, to: 101, hasPrevious: true, hasNext: false }],
    [100, 300, { from: 101, to: 200, hasPrevious: true, hasNext: true }],
    [200, 300, { from: 201, to: 300, hasPrevious: true, hasNext: false }],
  ])('offset %i of %i', (offset, total, expected) => {
    expect(pagerOf(offset, total)).toEqual(expected);
  });
});

describe('segments', () => {
  it.each([
    ['all', 50, 200, null],
    ['opened', 50, 200, '25 %'],
    ['clicked', 1, 3, '33,3 %'],
    ['bounced', 0, 0, '–'],
  ])('share of %s', (key, count, all, text) => {
    expect(segmentShare(key, count, all)?.replace(/\u202f|\u00a0/g, ' ') ?? null).toBe(text);
  });

  it.each([
    ['unopened', ['unopened']],
    ['opened', ['opened_not_clicked', 'clicked']],
    ['clicked', ['clicked']],
    ['delivered', ['unopened', 'opened_not_clicked', 'clicked']],
    ['all', []],
    ['unsubscribed', []],
    ['complained', []],
    ['bounced', []],
  ])('follow-up groups of %s', (segment, groups) => {
    expect(followGroupsOf(segment)).toEqual(groups);
  });
});

describe('sending labels', () => {
  it.each([
    ['fr', {}, '10/12/2026 09:00 : 10 e-mails'],
    ['fr', { nbOk: 1 }, '10/12/2026 09:00 : 1 e-mail'],
    ['en', { nbOk: 1 }, '12/10/26, 9:00 AM: 1 email'],
    ['fr', { batchIndex: 2, batchCount: 3, nbOk: 4, scheduledFor: '2026-12-11 10:30:00' }, '11/12/2026 10:30 (tranche 2/3) : 4 e-mails'],
    ['en', { batchIndex: 2, batchCount: 3, nbOk: 4 }, '12/10/26, 9:00 AM (batch 2/3): 4 emails'],
  ])('%s %j', (lang, over, label) => {
    setCurrentLocale(lang as 'fr' | 'en');
    setDisplayZone('Europe/Paris');
    const plain = sendingLabel(row(over as Partial<SendingRow>))
      .replace(/\u202f|\u00a0/g, ' ')
      .replace(/\u2011/g, '-');
    expect(plain).toBe(label);
  });
});

describe('event kind chips', () => {
  it('toggle a kind on and off, in the order of the chips', () => {
    expect(toggleKind([], 'click')).toEqual(['click']);
    expect(toggleKind(['click'], 'open')).toEqual(['open', 'click']);
    expect(toggleKind(['open', 'click'], 'open')).toEqual(['click']);
  });
});
