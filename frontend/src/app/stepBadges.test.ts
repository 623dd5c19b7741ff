import { afterEach, describe, expect, it } from 'vitest';
import { setDisplayZone } from '../dates';
import { checkedPoints, stepBadges, type StepData, type StepPoint } from './stepBadges';

afterEach(() => setDisplayZone(null));

const info = (total: number, subject = '', html = '') => ({ counts: { total }, message: { subject, html } });
const point = (step: string, status: string, summary = step): StepPoint => ({ step, id: `${step}-${status}`, status, summary });
const data = (over: Partial<StepData> = {}): StepData => ({
  points: [],
  total: 0,
  selected: 0,
  lastSent: null,
  nextScheduled: null,
  upcoming: 0,
  ...over,
});

// Each row: document, step data, then the expected [text, tone] by page key (absent: no badge).
type Expect = Record<string, [string, string | undefined] | undefined>;
const cases: [string, ReturnType<typeof info>, StepData | null, Expect][] = [
  ['no step data: only the count', info(1234), null, { recipients: ['1\u202f234', undefined], message: undefined, send: undefined }],
  ['empty message', info(3), data(), { message: ['À rédiger', undefined], checklist: undefined }],
  ['message ready', info(3, 'Objet'), data(), { message: ['Prêt', 'ok'] }],
  [
    'message error and a send warning',
    info(3, 'Objet'),
    data({ points: [point('message', 'error'), point('send', 'warning')] }),
    { message: ['À compléter', 'ko'], checklist: ['2 points à voir', 'ko'], send: ['1 point à voir', 'warn'] },
  ],
  [
    'points of an empty list stay off the list and the checklist',
    info(0, 'Objet'),
    data({ points: [point('recipients', 'warning')] }),
    { recipients: ['0', undefined], checklist: undefined },
  ],
  ['selection only', info(10, 'Objet'), data({ selected: 7 }), { send: ['7', undefined] }],
  [
    'sent earlier, nobody selected: done, no points',
    info(10, 'Objet'),
    data({ lastSent: '2026-05-04 10:00', points: [point('send', 'error'), point('message', 'error')] }),
    { send: ['4 mai', 'ok'], message: undefined, checklist: undefined },
  ],
  [
    'scheduled wins over an earlier sending',
    info(10, 'Objet'),
    data({ lastSent: '2026-05-04 10:00', nextScheduled: '2026-06-20 09:00', upcoming: 2, selected: 4 }),
    { send: ['20 juin', 'info'] },
  ],
  [
    'an error among the send points wins over a schedule',
    info(10, 'Objet'),
    data({ nextScheduled: '2026-06-20 09:00', selected: 4, points: [point('send', 'error')] }),
    { send: ['1 point à voir', 'ko'] },
  ],
];

describe('step badges', () => {
  it.each(cases)('%s', (_, doc, steps, expected) => {
    setDisplayZone('Europe/Paris');
    const badges = stepBadges(doc, steps);
    for (const [key, want] of Object.entries(expected)) {
      const got = badges[key];
      expect(got ? [got.text, got.tone] : undefined, key).toEqual(want);
    }
  });

  it('lists each point in the tooltip, then the note', () => {
    const b = stepBadges(info(2, 'Objet'), data({ points: [point('send', 'warning', 'Pas de lien de désinscription')] }));
    expect(b.send.tooltip.split('\n')[0]).toBe('• Pas de lien de désinscription');
    expect(b.send.tooltip.split('\n')).toHaveLength(2);
    const s = stepBadges(info(2, 'Objet'), data({ nextScheduled: '2026-06-20 09:00', upcoming: 2 }));
    expect(s.send.tooltip).toBe('2 envois planifiés, le prochain le 20 juin');
  });

  it("counts on the checklist's badge the points its header counts, once the checklist has run", () => {
    // the local checks saw one point; the full run also found the sender and the credit refused
    const local = data({ points: [point('message', 'warn')] });
    const run = {
      items: [
        { id: 'subject', group: 'Expéditeur et objet', label: 'Objet', status: 'warn', summary: 'Objet court', details: [], fix: null, show: null },
        { id: 'sender', group: 'Expéditeur et objet', label: 'Expéditeur', status: 'error', summary: 'Expéditeur inconnu', details: [], fix: null, show: null },
        { id: 'credit', group: 'Envoi', label: 'Crédit', status: 'error', summary: 'Crédit insuffisant', details: [], fix: null, show: null },
        { id: 'links', group: 'Message', label: 'Liens', status: 'unknown', summary: 'Liens non vérifiés', details: [], fix: null, show: null },
        { id: 'list', group: 'Destinataires', label: 'Liste', status: 'ok', summary: 'Liste en ordre', details: [], fix: null, show: null },
      ],
      errors: 2,
      warnings: 1,
      online: true,
      at: '2026-05-04T10:00:00Z',
    };
    const points = checkedPoints(run);
    expect(points.map((p) => [p.step, p.id])).toEqual([
      ['message', 'subject'],
      ['message', 'sender'],
      ['send', 'credit'],
    ]);
    expect(stepBadges(info(3, 'Objet'), local).checklist.text).toBe('1 point à voir');
    const b = stepBadges(info(3, 'Objet'), local, points).checklist;
    expect([b.text, b.tone]).toEqual([`${run.errors + run.warnings} points à voir`, 'ko']);
  });
});
