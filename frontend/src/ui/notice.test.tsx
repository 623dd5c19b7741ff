import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLocale, uiText } from '../text';
import { NoticeView, showNotice } from './notice';

afterEach(() => {
  cleanup();
  act(() => setLocale('fr'));
});

describe('notice', () => {
  it('goes when the language changes, and a notice raised afterwards is in the new language', () => {
    render(<NoticeView />);
    act(() => showNotice(uiText('« {name} » enregistré.', { name: 'Printemps.ruvarivedo' })));
    expect(screen.getByRole('status').textContent).toBe('« Printemps.ruvarivedo » enregistré.');
    act(() => setLocale('en'));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => showNotice(uiText('« {name} » enregistré.', { name: 'Printemps.ruvarivedo' })));
    expect(screen.getByRole('status').textContent).toBe('“Printemps.ruvarivedo” saved.');
  });

  it('stays while the language is set again to the same one', () => {
    render(<NoticeView />);
    act(() => showNotice('Bonjour'));
    act(() => setLocale('fr'));
    expect(screen.getByRole('status').textContent).toBe('Bonjour');
  });

  it('offers its action as a button that runs the fix and dismisses it; an error looks like one', () => {
    const onAct = vi.fn();
    render(<NoticeView onAct={onAct} />);
    act(() => showNotice('12 e-mails envoyés.', true, { action: { label: 'Voir les résultats', fix: 'page:detailed' } }));
    const notice = screen.getByRole('status');
    expect(notice.className).toBe('notice');
    fireEvent.click(screen.getByRole('button', { name: 'Voir les résultats' }));
    expect(onAct).toHaveBeenCalledWith('page:detailed');
    expect(screen.queryByRole('status')).toBeNull();

    act(() => showNotice('Envoi impossible.', true, { level: 'error' }));
    const error = screen.getByRole('alert');
    expect(error.className).toContain('notice-error');
    expect(error.textContent).toBe('Envoi impossible.');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows no action where no one can run it', () => {
    render(<NoticeView />);
    act(() => showNotice('12 e-mails envoyés.', true, { action: { label: 'Voir les résultats', fix: 'page:detailed' } }));
    expect(screen.getByRole('status').textContent).toBe('12 e-mails envoyés.');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
