import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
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
});
