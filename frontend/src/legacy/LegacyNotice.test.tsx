import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { NoticeView } from '../ui/notice';
import { LegacyNotice } from './LegacyNotice';

afterEach(() => {
  cleanup();
  removeShell();
});

describe('welcome of the new generation', () => {
  it.each<[string, boolean, string, string[], boolean]>([
    // The welcome asks the system's name once, to write the old campaigns' folder as it does.
    ['closed as noted, box left alone', false, "C'est noté", ['app_info'], false],
    ['box ticked, then the old campaign asked for', true, 'Ouvrir une ancienne campagne…', ['app_info', 'legacy_notice_dismiss'], true],
  ])('%s', async (_, tick, button, cmds, opens) => {
    const fake = installShell({ legacy_notice_dismiss: null });
    const order: string[] = [];
    const onClose = vi.fn(() => order.push('close'));
    const onOpen = vi.fn(() => order.push('open'));
    render(<LegacyNotice onClose={onClose} onOpenCampaign={onOpen} />);
    expect(document.activeElement?.textContent).toBe("C'est noté");
    if (tick) fireEvent.click(screen.getByLabelText('Ne plus afficher ce message'));
    fireEvent.click(screen.getByText(button));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(cmds);
    expect(order).toEqual(opens ? ['close', 'open'] : ['close']);
  });

  it('a marker that cannot be written is a notice, and the welcome still closes on Escape', async () => {
    installShell({ legacy_notice_dismiss: () => Promise.reject(new Error('Réglage non enregistré (/x) : refusé')) });
    const onClose = vi.fn();
    render(
      <>
        <LegacyNotice onClose={onClose} />
        <NoticeView />
      </>,
    );
    expect(screen.queryByText('Ouvrir une ancienne campagne…')).toBeNull();
    fireEvent.click(screen.getByLabelText('Ne plus afficher ce message'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await screen.findByText(/Réglage non enregistré/);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
