import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { NoticeView } from '../ui/notice';
import { openLink } from './support';

afterEach(() => {
  cleanup();
  removeShell();
});

describe('opening a link', () => {
  it("shows the opener's refusal once, as an error", async () => {
    installShell({}, {}, { open_url: new Error('Ouverture impossible : aucune application pour cette adresse') });
    render(<NoticeView />);
    await act(() => openLink('https://x.fr'));
    expect(screen.getByRole('alert').textContent).toBe('Ouverture impossible : aucune application pour cette adresse');
  });
});
