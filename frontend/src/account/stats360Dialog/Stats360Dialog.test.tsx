import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocInfo, Stats360Campaign } from '../../bridge/generated';
import { installShell, removeShell } from '../../test/fakeShell';
import { setCurrentLocale } from '../../text';
import { Stats360Dialog } from './Stats360Dialog';

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => setCurrentLocale('fr'));
afterEach(() => {
  cleanup();
  removeShell();
});

const campaign = (id: string, lastAt: string): Stats360Campaign => ({
  id, name: id, createdOn: lastAt, sendings: [{ id: `${id}1`, at: lastAt }], firstAt: lastAt, lastAt, source: 'APP',
  sent: 100, recipients: 100, consenting: 0, openersMeasured: 0, consentUnknown: 0, hard: 1, soft: 0, openers: 10,
  opens: 12, clickers: 4, clicks: 5, unsubs: 1,
});

const info = { highlightLabels: {} } as unknown as DocInfo;

describe('the Vizorude 360° dialog', () => {
  it('keeps only the answer of the latest period asked', async () => {
    let answerYear: (v: unknown) => void = () => {};
    installShell({
      api_stats360: (a: { months: number }) =>
        a.months === 12
          ? new Promise((resolve) => (answerYear = resolve))
          : { start: '', end: '', campaigns: [campaign('Trimestre', '2026-11-01T00:00:00Z')] },
    });
    render(<Stats360Dialog info={info} applyInfo={vi.fn()} onClose={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Période'), { target: { value: '3' } });
    await screen.findByText('Trimestre');
    await act(async () => answerYear({ start: '', end: '', campaigns: [campaign('Année', '2026-01-01T00:00:00Z')] }));
    expect(screen.queryByText('Année')).toBeNull();
    expect(screen.getByText('Trimestre')).toBeTruthy();
    // No consenting count: the open rate is not measured, and its chart says so.
    expect(screen.getByText('non mesuré')).toBeTruthy();
    expect(screen.getByText('Non mesuré sur ces campagnes')).toBeTruthy();
  });

  it('marks the reactors stale when the ticked campaigns change, and highlights only fresh ones', async () => {
    const shell = installShell({
      api_stats360: { start: '', end: '', campaigns: [campaign('A', '2026-11-01T00:00:00Z'), campaign('B', '2026-10-01T00:00:00Z')] },
      api_stats360_reactors: {
        campaigns: ['A', 'B'], sendings: 2, openers: 1, clickers: 1, people: 1,
        sample: [{ email: 'p@x.fr', opened: 2, clicked: 1, lastAt: '2026-11-02T10:00:00Z' }],
      },
      stats360_highlight: { info, highlighted: 1 },
    });
    const applyInfo = vi.fn();
    render(<Stats360Dialog info={info} applyInfo={applyInfo} onClose={vi.fn()} />);
    fireEvent.click(await screen.findByText('Lire les réactions (2)'));
    await screen.findByText('p@x.fr');
    const highlight = () => screen.getByRole('button', { name: 'Surligner' }) as HTMLButtonElement;
    expect(highlight().disabled).toBe(false);
    fireEvent.click(screen.getByLabelText('Cocher B'));
    await screen.findByText(/Les campagnes cochées ont changé/);
    expect(highlight().disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Cocher B'));
    await screen.findByText('Relire (2)');
    fireEvent.change(screen.getByLabelText('Ont réagi ou non'), { target: { value: 'no' } });
    fireEvent.change(screen.getByLabelText('Réaction'), { target: { value: 'clicked' } });
    fireEvent.click(highlight());
    await vi.waitFor(() => expect(applyInfo).toHaveBeenCalledWith(info));
    const call = shell.invoke.mock.calls.find((c) => c[1]?.cmd === 'stats360_highlight')![1];
    expect(call.args).toEqual({ code: 5, reaction: 'clicked', reacted: false });
    const reactors = shell.invoke.mock.calls.find((c) => c[1]?.cmd === 'api_stats360_reactors')![1];
    expect(reactors.args).toEqual({ campaignIds: ['A', 'B'] });
  });
});
