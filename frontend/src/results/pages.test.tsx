import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocInfo, SendingRow } from '../bridge/generated';
import { setDisplayZone } from '../dates';
import { installShell, removeShell, type FakeShell } from '../test/fakeShell';
import { ClickMapPage } from './ClickMapPage';
import { DetailedPage } from './DetailedPage';
import { EventsPage } from './EventsPage';
import { FollowUpPage } from './FollowUpPage';
import { ReportPage } from './ReportPage';
import { takeEventsPreset, takeFollowUpPreset } from './presets';
import { someKeys } from '../test/replies';
import { setCurrentLocale } from '../text';

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
  takeEventsPreset();
  takeFollowUpPreset();
  setDisplayZone(null);
});

const sent = (id: number, over: Partial<SendingRow> = {}): SendingRow =>
  someKeys<SendingRow>({
  id,
  kind: 'real',
  campaignName: 'c',
  apiSendingId: String(500 + id),
  status: 'done',
  requestedAt: '2026-12-10 09:00:00',
  nbRequested: 120,
  nbOk: 120,
  ...over,
  });

const FRESH = () => new Date(Date.now() - 60_000).toISOString();
const sendState = (sendings: SendingRow[], eventsRefreshedAt: string | null = FRESH()) => ({ sendings, eventsRefreshedAt });

const info = {
  fileName: 'x.ruvarivedo',
  dirty: false,
  columns: [
    { id: 1, label: 'Prénom' },
    { id: 2, label: 'Ville' },
  ],
  counts: { total: 2 },
  viewLen: 2,
  view: { sortBy: null, sortAsc: true },
  message: {},
} as unknown as DocInfo;

const services = () => ({ applyInfo: vi.fn(), showNotice: vi.fn(), openPage: vi.fn() });
const calls = (shell: FakeShell, cmd: string) =>
  shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === cmd).map((c) => c[1].args);
// Answers land, the page draws again, and its delayed requests go.
async function settle() {
  await act(() => vi.advanceTimersByTimeAsync(0));
  await act(() => vi.advanceTimersByTimeAsync(200));
}

const segments = { all: 101, delivered: 100, opened: 40, clicked: 10, unopened: 60, unsubscribed: 1, complained: 0, bounced: 1 };
const resultRow = (i: number) => ({
  token: `t${i}`,
  email: `r${i}@x.fr`,
  recipientId: i === 0 ? null : i,
  values: ['Ana', 'Lyon'],
  sentAt: '2026-12-10 09:00:00',
  opens: i === 1 ? 2 : 0,
  lastOpen: i === 1 ? '2026-12-11 08:00:00' : null,
  clicks: 0,
  lastClick: null,
  bounce: i === 2 ? 'hard' : null,
  unsubscribed: false,
  complained: false,
});

describe('results pages without results', () => {
  it.each([
    ['report', ReportPage],
    ['detailed', DetailedPage],
    ['events', EventsPage],
    ['followup', FollowUpPage],
    ['clickmap', ClickMapPage],
  ])('%s shows the empty view while the only sending is planned for tomorrow', async (_key, Page) => {
    vi.useFakeTimers();
    const tomorrow = new Date(Date.now() + 86_400_000).toISOString();
    const shell = installShell({ send_state: sendState([sent(1, { scheduledFor: tomorrow }), sent(2, { kind: 'test' })], null) });
    render(<Page {...services()} info={info} />);
    await settle();
    expect(screen.getByText('Pas encore de résultats')).toBeTruthy();
    expect(calls(shell, 'results_refresh')).toEqual([]);
    expect(calls(shell, 'results_page').length + calls(shell, 'report_url').length).toBe(0);
  });
});

describe('synchronisation on opening', () => {
  it('refreshes stale results once, then asks the page again; the report page never refreshes', async () => {
    vi.useFakeTimers();
    const stale = sendState([sent(1)], '2020-01-01 10:00:00');
    const shell = installShell({
      send_state: stale,
      results_refresh: { info: { ...info, fileName: 'y.ruvarivedo' }, send: sendState([sent(1)]) },
      results_page: { segments, total: 0, rows: [] },
      report_url: [],
    });
    const s = services();
    render(<DetailedPage {...s} info={info} />);
    await settle();
    await settle();
    expect(calls(shell, 'results_refresh')).toEqual([{ full: false }]);
    expect(s.applyInfo).toHaveBeenCalledWith(expect.objectContaining({ fileName: 'y.ruvarivedo' }));
    expect(calls(shell, 'results_page').length).toBeGreaterThanOrEqual(1);
    cleanup();
    render(<ReportPage {...services()} />);
    await settle();
    expect(calls(shell, 'results_refresh')).toHaveLength(1);
  });
});

describe('figures while the results are synchronised', () => {
  it('shows the counts as being read, not as zeros, until the synchronisation ends', async () => {
    vi.useFakeTimers();
    let finish: (v: unknown) => void = () => {};
    const zeros = { all: 2278, delivered: 2278, opened: 0, clicked: 0, unopened: 2278, unsubscribed: 0, complained: 0, bounced: 0 };
    let synced = false;
    installShell({
      send_state: sendState([sent(1)], null),
      results_refresh: () => new Promise((resolve) => (finish = resolve)),
      results_page: () => ({ segments: synced ? segments : zeros, total: 0, rows: [] }),
    });
    render(<DetailedPage {...services()} info={info} />);
    await settle();
    const shown = () => screen.getAllByRole('tab').map((t) => t.querySelector('b')?.textContent);
    expect(shown().every((n) => n === '…')).toBe(true);
    synced = true;
    await act(async () => finish({ send: sendState([sent(1)]) }));
    await settle();
    expect(shown()).toContain('40');
  });
});

describe('recipients the service did not confirm', () => {
  it.each([
    ['fr', 'Envoi non confirmé', 'Délivrés'],
    ['en', 'Sending not confirmed', 'Delivered'],
  ] as const)('shows them apart from the segments, never among the delivered (%s)', async (lang, label, delivered) => {
    vi.useFakeTimers();
    setCurrentLocale(lang);
    try {
      installShell({
        send_state: sendState([sent(1)]),
        results_page: { segments: { ...segments, unconfirmed: 2000 }, total: 0, rows: [] },
      });
      render(<DetailedPage {...services()} info={info} />);
      await settle();
      const apart = screen.getByText(label).parentElement;
      expect(apart?.getAttribute('role')).toBeNull();
      expect(apart?.querySelector('b')?.textContent?.replace(/\D/g, '')).toBe('2000');
      expect(screen.getByRole('tab', { name: new RegExp(delivered) }).querySelector('b')?.textContent).toBe('100');
    } finally {
      setCurrentLocale('fr');
    }
  });

  it('shows nothing apart when every recipient is confirmed', async () => {
    vi.useFakeTimers();
    installShell({ send_state: sendState([sent(1)]), results_page: { segments: { ...segments, unconfirmed: 0 }, total: 0, rows: [] } });
    render(<DetailedPage {...services()} info={info} />);
    await settle();
    expect(screen.queryByText('Envoi non confirmé')).toBeNull();
  });
});

describe('detailed results', () => {
  function mount(total = 101) {
    vi.useFakeTimers();
    setDisplayZone('Europe/Paris');
    const shell = installShell({
      send_state: sendState([sent(1), sent(2)]),
      results_page: (q: { offset: number }) => ({ segments, total, rows: [0, 1, 2].map((i) => resultRow(i + q.offset)) }),
      view_set: { ...info, viewLen: 40 },
    });
    const s = services();
    render(<DetailedPage {...s} info={info} />);
    return { shell, s };
  }

  it('shows counts and shares, the campaign columns, statuses and the pager', async () => {
    const { shell } = mount();
    await settle();
    expect(calls(shell, 'results_page')).toEqual([{ sending: null, segment: 'all', search: '', sort: 'email', offset: 0, limit: 100 }]);
    const opened = screen.getByRole('tab', { name: /Ouvreurs/ });
    expect(opened.textContent?.replace(/\u202f|\u00a0/g, ' ')).toBe('Ouvreurs4039,6 %');
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual([
      'E-mail', 'Prénom', 'Ville', 'Envoyé le', 'Ouvertures', 'Clics', 'Statut',
    ]);
    expect(screen.getByText('(retiré de la liste)')).toBeTruthy();
    expect(screen.getByTitle('NPAI (erreur définitive)').closest('tr')?.textContent).toContain('r2@x.fr');
    expect(screen.getByTitle('Dernière : 11/12/2026 08:00').textContent).toBe('2');
    expect(screen.getByText('1 à 100 sur 101')).toBeTruthy();
    fireEvent.click(screen.getByText('Suivants'));
    await settle();
    expect(calls(shell, 'results_page').at(-1)).toMatchObject({ offset: 100 });
    // A new segment starts again at the first page.
    fireEvent.click(opened);
    await settle();
    expect(calls(shell, 'results_page').at(-1)).toMatchObject({ segment: 'opened', offset: 0 });
  });

  it('asks once for a burst of typing, and drops an answer that a newer change overtook', async () => {
    vi.useFakeTimers();
    const answers: ((v: unknown) => void)[] = [];
    const shell = installShell({
      send_state: sendState([sent(1)]),
      results_page: () => new Promise((resolve) => answers.push(resolve)),
    });
    render(<DetailedPage {...services()} info={info} />);
    await settle();
    const box = screen.getByPlaceholderText('Rechercher une adresse');
    fireEvent.change(box, { target: { value: 'a' } });
    await act(() => vi.advanceTimersByTimeAsync(50));
    fireEvent.change(box, { target: { value: 'an' } });
    await settle();
    expect(calls(shell, 'results_page').map((q) => q.search)).toEqual(['', 'an']);
    await act(async () => answers[1]({ segments, total: 1, rows: [resultRow(5)] }));
    await act(async () => answers[0]({ segments, total: 1, rows: [resultRow(9)] }));
    expect(screen.getByText('r5@x.fr')).toBeTruthy();
    expect(screen.queryByText('r9@x.fr')).toBeNull();
  });

  it('hands a row to the events page, a segment to the list and to the follow-up page', async () => {
    const { shell, s } = mount(3);
    await settle();
    expect(screen.queryByText('Suivants')).toBeNull();
    fireEvent.doubleClick(screen.getByText('r1@x.fr'));
    expect(s.openPage).toHaveBeenLastCalledWith('events');
    expect(takeEventsPreset()).toEqual({ email: 'r1@x.fr', url: null });

    expect(screen.queryByText('Relancer ce groupe')).toBeNull();
    fireEvent.change(screen.getByLabelText('Envoi'), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('tab', { name: /Ouvreurs/ }));
    fireEvent.click(screen.getByText('Relancer ce groupe'));
    expect(s.openPage).toHaveBeenLastCalledWith('followup');
    expect(takeFollowUpPreset()).toEqual({ sending: 2, segments: ['opened_not_clicked', 'clicked'] });

    fireEvent.click(screen.getByText('Afficher dans la liste'));
    await settle();
    const spec = calls(shell, 'view_set')[0].spec;
    expect(spec).toMatchObject({ search: '', state: null, highlight: null, sortBy: null, sortAsc: true });
    expect(spec.finder.results).toEqual({ segment: 'opened', sending: 2 });
    expect(spec.finder.text).toBe('');
    expect(s.applyInfo).toHaveBeenCalledWith(expect.objectContaining({ viewLen: 40 }));
    expect(s.openPage).toHaveBeenLastCalledWith('recipients');
  });
});

describe('events', () => {
  it('starts from the filters handed over, and filters on the stored address of an unsubscribe click', async () => {
    vi.useFakeTimers();
    const unsub = 'https://u.example/unsub/abc';
    const shell = installShell({
      send_state: sendState([sent(1)]),
      events_page: {
        total: 2,
        rows: [
          { at: '2026-12-11 10:00:00', kind: 'click', email: 'a@x.fr', url: unsub, linkType: 0, tool: 'Thunderbird', os: 'Linux', country: 'FR', reason: null, sendingId: 1 },
          { at: '2026-12-11 09:00:00', kind: 'softbounce', email: 'b@x.fr', url: '', linkType: null, tool: null, os: null, country: null, reason: 'boîte pleine', sendingId: 1 },
        ],
      },
    });
    const { presetEvents } = await import('./presets');
    presetEvents('a@x', null);
    render(<EventsPage {...services()} />);
    await settle();
    expect(calls(shell, 'events_page')).toEqual([{ sending: null, types: [], email: 'a@x', url: null, offset: 0, limit: 100 }]);
    expect(screen.getByText('2 événements')).toBeTruthy();
    expect(screen.getByText('Erreur temporaire')).toBeTruthy();
    expect(screen.getByText('boîte pleine')).toBeTruthy();

    fireEvent.click(screen.getByText('Lien de désabonnement'));
    fireEvent.click(screen.getByText('NPAI'));
    fireEvent.click(screen.getByText('Clics'));
    await settle();
    expect(calls(shell, 'events_page').at(-1)).toEqual({
      sending: null, types: ['click', 'hardbounce'], email: 'a@x', url: unsub, offset: 0, limit: 100,
    });
    expect(screen.getByText(`Lien : ${unsub}`)).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Retirer le filtre sur le lien'));
    fireEvent.click(screen.getByText('b@x.fr'));
    await settle();
    expect(calls(shell, 'events_page').at(-1)).toMatchObject({ email: 'b@x.fr', url: null });
  });
});

describe('follow-up', () => {
  it('counts the chosen groups, never asks for none, and blocks creation on a failed count', async () => {
    vi.useFakeTimers();
    let fail = false;
    const shell = installShell({
      send_state: sendState([sent(1)]),
      followup_count: () => (fail ? new Error('Segment inconnu.') : 42),
    });
    const create = vi.fn(async () => {});
    render(<FollowUpPage {...services()} createFollowUp={create} />);
    await settle();
    expect(calls(shell, 'followup_count')).toEqual([{ sending: null, segments: ['unopened'], keepMessage: true }]);
    expect(screen.getByText('42 destinataires')).toBeTruthy();
    const button = () => screen.getByText('Créer la campagne de relance') as HTMLButtonElement;
    expect(button().disabled).toBe(false);

    fireEvent.click(screen.getByLabelText("N'ont pas ouvert"));
    await settle();
    expect(calls(shell, 'followup_count')).toHaveLength(1);
    expect(screen.queryByText('42 destinataires')).toBeNull();
    expect(button().disabled).toBe(true);

    fail = true;
    fireEvent.click(screen.getByLabelText('Ont cliqué'));
    await settle();
    expect(screen.getByText('Compte impossible')).toBeTruthy();
    expect(screen.getByText('Segment inconnu.')).toBeTruthy();
    expect(button().disabled).toBe(true);

    fail = false;
    fireEvent.click(screen.getByLabelText('Reprendre le message (expéditeur, objet et contenu), à adapter ensuite'));
    await settle();
    expect(screen.queryByText('Segment inconnu.')).toBeNull();
    fireEvent.click(button());
    expect(create).toHaveBeenCalledWith({ sending: null, segments: ['clicked'], keepMessage: false });
  });
});

describe('tracking report', () => {
  it('frames the report with embed=1 and takes heights only from its origin', async () => {
    vi.useFakeTimers();
    installShell({ send_state: sendState([sent(1)]), report_url: ['http://127.0.0.1:47900/report/abc?lng=fr'] });
    const { container } = render(<ReportPage {...services()} />);
    await settle();
    const frame = container.querySelector('iframe')!;
    expect(frame.getAttribute('src')).toBe('http://127.0.0.1:47900/report/abc?lng=fr&embed=1');
    expect(frame.getAttribute('sandbox')).toBe(
      'allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-forms allow-downloads',
    );
    expect(frame.style.height).toBe('2600px');
    const post = (origin: string, height: unknown) =>
      act(async () => {
        window.dispatchEvent(new MessageEvent('message', { origin, data: { type: 'trck-report:height', height } }));
      });
    await post('https://evil.example', 400);
    await post('http://127.0.0.1:47900', 0);
    await post('http://127.0.0.1:47900', '700');
    expect(frame.style.height).toBe('2600px');
    await post('http://127.0.0.1:47900', 811.5);
    expect(frame.style.height).toBe('812px');
    expect(screen.queryByText(/met du temps/)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(screen.getByText("Le rapport met du temps à s'afficher. Vous pouvez l'ouvrir dans le navigateur.")).toBeTruthy();
  });

  it.each([
    ['an address of another host', ['https://evil.example/report/abc'], "Le serveur a donné une adresse de rapport inattendue : elle n'est pas affichée."],
    ['no address', [], "Le serveur de tracking n'a pas encore de rapport pour cette campagne."],
    ['a failure', new Error('Aucun envoi réel : pas encore de rapport.'), 'Aucun envoi réel : pas encore de rapport.'],
  ])('never frames %s', async (_name, reply, text) => {
    vi.useFakeTimers();
    installShell({ send_state: sendState([sent(1)]), report_url: reply });
    const { container } = render(<ReportPage {...services()} />);
    await settle();
    expect(container.querySelector('iframe')).toBeNull();
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByText('Ouvrir dans le navigateur').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });
});
