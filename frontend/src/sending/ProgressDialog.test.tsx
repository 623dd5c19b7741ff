import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { POLL_MS, ProgressDialog } from './ProgressDialog';

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

// Lets the fake shell's answers through.
const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const counts = () => document.querySelector('.sp-counts')?.textContent ?? '';
const calls = (fake: ReturnType<typeof installShell>, cmd: string) =>
  fake.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === cmd).length;

describe('progress dialog', () => {
  it('asks again 300 ms after each answer, keeps the display on a failed poll, and interrupts once', async () => {
    vi.useFakeTimers();
    let n = 0;
    const fake = installShell({
      send_progress: () => {
        n += 1;
        if (n === 2) return new Error('perdu');
        return { test: false, scheduled: false, phase: 'send', done: 2000 * Math.min(n, 2), total: 5000, ok: 0, batch: 1, batches: 1 };
      },
      send_cancel: true,
    });
    render(<ProgressDialog kind={{ test: false, scheduled: false }} />);
    await flush();
    expect(calls(fake, 'send_progress')).toBe(1);
    expect(counts()).toMatch(/^2\u202f000 \/ 5\u202f000 destinataires transmis 40/);
    await act(async () => vi.advanceTimersByTime(POLL_MS - 1));
    await flush();
    expect(calls(fake, 'send_progress')).toBe(1);
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(calls(fake, 'send_progress')).toBe(2);
    // the failed poll left the display as it was
    expect(counts()).toMatch(/^2\u202f000 \/ 5\u202f000 destinataires transmis 40/);
    await act(async () => vi.advanceTimersByTime(POLL_MS));
    await flush();
    expect(counts()).toMatch(/^4\u202f000 \/ 5\u202f000 destinataires transmis 80/);

    fireEvent.click(screen.getByText("Interrompre l'envoi…"));
    fireEvent.click(screen.getByText("Continuer l'envoi"));
    expect(calls(fake, 'send_cancel')).toBe(0);
    fireEvent.click(screen.getByText("Interrompre l'envoi…"));
    fireEvent.click(screen.getByText('Interrompre'));
    await flush();
    expect(calls(fake, 'send_cancel')).toBe(1);
    expect(screen.getByText('Interruption après la requête en cours…')).toBeTruthy();
    expect(screen.queryByText('Interrompre')).toBeNull();
  });

  it('stops polling once closed', async () => {
    vi.useFakeTimers();
    const fake = installShell({ send_progress: null });
    const { unmount } = render(<ProgressDialog kind={{ test: true, scheduled: false }} />);
    await flush();
    unmount();
    await act(async () => vi.advanceTimersByTime(5 * POLL_MS));
    expect(calls(fake, 'send_progress')).toBe(1);
  });
});
