import { describe, expect, it } from 'vitest';
import type { StepData, StepPoint } from '../app/stepBadges';
import { bannerLinks, bannerPoints, bannerTone, PAGE_FIXES } from './banner';

const pt = (p: Partial<StepPoint>): StepPoint => ({ step: 'send', id: 'p', status: 'warn', summary: 'S', fix: null, show: null, ...p });

const steps = (over: Partial<StepData> = {}): StepData => ({
  points: [pt({ step: 'recipients', id: 'r' }), pt({ step: 'message', id: 'm' }), pt({ step: 'send', id: 's' })],
  total: 10,
  selected: 10,
  lastSent: null,
  nextScheduled: null,
  upcoming: 0,
  ...over,
});

const info = (total = 10, subject: string | null = 'Bonjour', html: string | null = null) => ({
  counts: { total },
  message: { subject, html },
});

describe('banner points', () => {
  it.each([
    ['the recipients page', 'recipients', info(), steps(), ['r']],
    ['the message page', 'message', info(), steps(), ['m']],
    ['the sending page', 'send', info(), steps(), ['s']],
    ['a page without banner', 'checklist', info(), steps(), []],
    ['no step data yet', 'send', info(), null, []],
    ['step data of another list', 'send', info(11), steps(), []],
    ['an empty list', 'recipients', info(0), steps({ total: 0 }), []],
    ['an empty message', 'message', info(10, ' ', ''), steps(), []],
    ['a message with HTML only', 'message', info(10, null, '<p>x</p>'), steps(), ['m']],
    ['a campaign sent, nobody left', 'send', info(), steps({ lastSent: '2026-01-02T10:00:00', selected: 0 }), []],
    ['a campaign sent, some left', 'send', info(), steps({ lastSent: '2026-01-02T10:00:00', selected: 3 }), ['s']],
    ['a campaign planned, nobody left', 'message', info(), steps({ nextScheduled: '2026-05-02T10:00:00', selected: 0 }), []],
  ])('%s', (_name, page, i, s, ids) => {
    expect(bannerPoints(page, i, s).map((p) => p.id)).toEqual(ids);
  });

  it('takes the error tone when one point is an error', () => {
    expect(bannerTone([pt({}), pt({ status: 'error' })])).toBe('ko');
    expect(bannerTone([pt({})])).toBe('warn');
  });
});

describe('banner links', () => {
  it.each([
    ['send', { fix: 'send' }, []],
    ['send', { fix: 'test' }, []],
    ['send', { fix: 'test', show: 'testSend' }, ['show:testSend']],
    ['send', { fix: 'senders' }, ['senders']],
    ['message', { fix: 'message', show: 'subject' }, ['show:subject']],
    ['message', { fix: 'editor' }, ['editor']],
    ['recipients', { fix: 'invalid', show: 'clean' }, ['show:clean', 'invalid']],
    ['recipients', { fix: 'recipients' }, []],
    ['message', { fix: 'send', show: 'filters' }, ['show:filters']],
  ])('on the %s page, %j', (page, p, keys) => {
    expect(bannerLinks(pt(p), PAGE_FIXES[page]).map((l) => l.key)).toEqual(keys);
  });
});
