import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../text';
import { fixLabel, fixRedundant, groupPoints, hasDetails, pointActions, sortByStatus, summaryChips, type CheckPoint } from './points';

afterEach(() => setCurrentLocale('fr'));

const point = (p: Partial<CheckPoint>): CheckPoint => ({
  id: 'x',
  group: 'Message',
  label: 'Objet',
  status: 'warn',
  summary: 'Un objet court.',
  details: [],
  fix: null,
  show: null,
  ...p,
});

describe('point actions', () => {
  it.each([
    ['send to the filters shows only Montre-moi', { fix: 'send', show: 'filters' }, ['show:filters']],
    ['test to the test send shows only Montre-moi', { fix: 'test', show: 'testSend' }, ['show:testSend']],
    ['message to the subject shows only Montre-moi', { fix: 'message', show: 'subject' }, ['show:subject']],
    ['a fix to another page keeps both', { fix: 'senders', show: 'fromEmail' }, ['show:fromEmail', 'senders']],
    ['test with a target on the message page keeps both', { fix: 'test', show: 'subject' }, ['show:subject', 'test']],
    ['a fix alone', { fix: 'antispam' }, ['antispam']],
    ['a target alone', { show: 'clean' }, ['show:clean']],
    ['a point in order offers nothing', { status: 'ok', fix: 'message', show: 'subject' }, []],
    ['an info point keeps its fix', { status: 'info', fix: 'credits' }, ['credits']],
  ])('%s', (_name, p, keys) => {
    expect(pointActions(point(p)).map((a) => a.key)).toEqual(keys);
  });

  it.each([
    ['message', 'Page Message', 'Message page'],
    ['invalid', 'Voir la liste', 'See the list'],
    ['antispam', "Voir l'analyse", 'See the analysis'],
    ['typos', 'Corriger', 'Fix'],
  ])('labels the fix %s', (fix, fr, en) => {
    expect(fixLabel(fix)).toBe(fr);
    setCurrentLocale('en');
    expect(fixLabel(fix)).toBe(en);
  });

  it('knows a target without a page as never redundant', () => {
    expect(fixRedundant('message', 'nowhere')).toBe(false);
    expect(fixRedundant('message', null)).toBe(false);
  });
});

describe('point list', () => {
  it.each([
    [[], false],
    [['Un objet court.'], false],
    [['Autre chose.'], true],
    [['Un objet court.', 'Une ligne de plus.'], true],
  ])('details %j earn a toggle: %s', (details, expected) => {
    expect(hasDetails(point({ details }))).toBe(expected);
  });

  it('groups by first appearance, keeping only the statuses asked', () => {
    const items = [
      point({ id: 'a', group: 'Destinataires', status: 'ok' }),
      point({ id: 'b', group: 'Message', status: 'error' }),
      point({ id: 'c', group: 'Destinataires', status: 'warn' }),
      point({ id: 'd', group: 'Envoi', status: 'info' }),
    ];
    expect(groupPoints(items).map((g) => [g.group, g.items.map((i) => i.id)])).toEqual([
      ['Destinataires', ['a', 'c']],
      ['Message', ['b']],
      ['Envoi', ['d']],
    ]);
    expect(groupPoints(items, ['error', 'warn']).map((g) => [g.group, g.items.map((i) => i.id)])).toEqual([
      ['Message', ['b']],
      ['Destinataires', ['c']],
    ]);
  });

  it('sorts error, warn, unknown, info, ok and keeps the order of equals', () => {
    const statuses = ['ok', 'warn', 'info', 'error', 'unknown', 'warn', 'strange', 'error'];
    const items = statuses.map((status, i) => point({ id: String(i), status }));
    expect(sortByStatus(items).map((i) => `${i.status}${i.id}`)).toEqual([
      'error3', 'error7', 'warn1', 'warn5', 'unknown4', 'info2', 'ok0', 'strange6',
    ]);
  });
});

describe('summary chips', () => {
  const result = (errors: number, warnings: number, ok: number) => ({
    items: Array.from({ length: ok }, () => point({ status: 'ok' })),
    errors,
    warnings,
    online: true,
    at: '2026-03-02T09:05:00Z',
  });
  it.each([
    ['fr', 0, 0, 0, ['0 point en ordre']],
    ['fr', 1, 1, 1, ['1 problème bloquant', '1 avertissement', '1 point en ordre']],
    ['fr', 2, 3, 4, ['2 problèmes bloquants', '3 avertissements', '4 points en ordre']],
    ['en', 0, 1, 0, ['1 warning', '0 items in order']],
    ['en', 2, 0, 1, ['2 blocking problems', '1 item in order']],
  ] as const)('%s: %i errors, %i warnings, %i in order', (lang, e, w, ok, texts) => {
    setCurrentLocale(lang);
    expect(summaryChips(result(e, w, ok)).map((c) => c.text)).toEqual(texts);
  });
});
