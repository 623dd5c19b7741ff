import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ListStatus } from '../../app/listsSummary';
import { installShell, removeShell } from '../../test/fakeShell';
import { setCurrentLocale } from '../../text';
import { DialogHost } from '../../ui/dialogs';
import { ListsDialog } from './ListsDialog';
import { ignoredLines, isMassRemoval, progressView, recognisedCount, syncAgeText, visibleWindow } from './lists';

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => setCurrentLocale('fr'));
afterEach(() => {
  cleanup();
  removeShell();
});

describe('the account lists dialog, its rules', () => {
  it.each([
    ['a@x.fr; b@x.fr, <c@y.org>\n"d@z.com"', 4],
    ['*@spam.example tout *@ @', 1],
    ['info*@x.fr @x.fr', 2],
    ['', 0],
  ])('recognises the addresses and domains of %j', (text, n) => expect(recognisedCount(text)).toBe(n));

  it.each([
    ['a@x.fr\nAnn <b@x.fr>\nvoir la liste\n\n c@x.fr ', ['voir la liste']],
    ['a@x.fr; pas une adresse; b@x.fr', ['pas une adresse']],
    ['a@x.fr', []],
  ])('tells the lines without an address of %j', (text, lines) => expect(ignoredLines(text)).toEqual(lines));

  it('asks the typed count above ten entries, or for the whole list', () => {
    expect(isMassRemoval(10, 50)).toBe(false);
    expect(isMassRemoval(11, 50)).toBe(true);
    expect(isMassRemoval(3, 3)).toBe(true);
    expect(isMassRemoval(1, null)).toBe(true);
  });

  it('draws the visible rows and ten more on each side', () => {
    expect(visibleWindow(0, 400, 5000)).toEqual({ first: 0, end: 27 });
    expect(visibleWindow(24 * 300, 400, 5000)).toEqual({ first: 290, end: 327 });
    expect(visibleWindow(0, 400, 12)).toEqual({ first: 0, end: 12 });
  });

  it('says how fresh the copy is', () => {
    const now = Date.parse('2026-03-05T12:00:00Z');
    expect(syncAgeText(null, now)).toBe('jamais synchronisée');
    expect(syncAgeText('2026-03-05T11:59:50Z', now)).toBe('à jour');
    expect(syncAgeText('2026-03-05T11:48:00Z', now)).toBe('à jour il y a 12 min');
  });

  it('shows each phase of a long operation', () => {
    expect(progressView(null, 'Ajout…')).toMatchObject({ text: 'Ajout…', ratio: null, count: null });
    const add = progressView({ phase: 'add', done: 100, total: 250, kind: null, caption: null, ratio: null }, 'Ajout…');
    expect(add.text).toBe('Ajout des adresses sur le serveur…');
    expect(add.count).toBe('100 / 250 adresses 40 %');
    expect(add.note).toMatch(/ne peut pas être interrompue/);
    const sync = progressView({ phase: 'sync', done: 5000, total: 0, kind: 'unsub', caption: 'Compte démo', ratio: 0.5 }, 'x');
    expect(sync.text).toBe('Mise à jour de la copie locale : Désabonnés (Compte démo)');
    expect(sync.count).toMatch(/^5\s000 adresses reçues 50 %$/);
    expect(sync.note).toBeNull();
  });
});

describe('the account lists dialog', () => {
  const status: ListStatus[] = [
    { kind: 'unsub', tracking: 'T1', caption: 'Démo', count: 3, syncedAt: null, error: null },
    { kind: 'bounce', tracking: null, caption: null, count: 0, syncedAt: '2026-01-01T00:00:00Z', error: null },
    { kind: 'complaint', tracking: null, caption: null, count: 1, syncedAt: null, error: null },
  ];
  const entries = ['a@x.fr', 'b@x.fr', 'c@x.fr'].map((email, id) => ({ id, email, info: null, addedAt: null, origin: 'manual', reason: null }));
  const mount = (kind: 'unsub' | 'bounce' | 'complaint', onClose = vi.fn()) => {
    const shell = installShell({
      lists_page: (a: { kind: string; search: string }) =>
        a.kind === 'complaint'
          ? { total: 1, rows: [{ id: 1, email: 'p@x.fr', info: { subject: 'Promo', operator: 'orange' }, addedAt: null, origin: null, reason: null }] }
          : a.search
            ? { total: 0, rows: [] }
            : { total: 3, rows: entries },
      lists_emails: ['a@x.fr', 'b@x.fr', 'c@x.fr'],
    });
    render(
      <>
        <ListsDialog account="T1@127.0.0.1" kind={kind} tracking="t1" status={status} onStatus={vi.fn()} onChanged={vi.fn()} onClose={onClose} />
        <DialogHost />
      </>,
    );
    return shell;
  };

  it('reads the campaign’s list, selects everything through the core and clears then closes with Escape', async () => {
    const onClose = vi.fn();
    const shell = mount('unsub', onClose);
    await screen.findByText('a@x.fr');
    const page = shell.invoke.mock.calls.find((c) => c[1]?.cmd === 'lists_page')![1].args;
    expect(page).toMatchObject({ account: 'T1@127.0.0.1', kind: 'unsub', tracking: 'T1', offset: 0, limit: 200 });
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
    await screen.findByText('Retirer (3)');
    expect(screen.getByText(/3 sélectionnés/)).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await screen.findByText('Retirer');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it('keeps the complaints read-only', async () => {
    mount('complaint');
    await screen.findByText('p@x.fr');
    expect((screen.getByRole('button', { name: 'Ajouter…' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.mouseDown(screen.getByText('p@x.fr'));
    expect((screen.getByRole('button', { name: /^Retirer/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'F2' });
    expect(screen.queryByRole('dialog', { name: 'Ajouter des adresses' })).toBeNull();
  });

  it('says when a search finds nothing, and when a list was never read', async () => {
    mount('unsub');
    await screen.findByText('a@x.fr');
    fireEvent.change(screen.getByPlaceholderText('Rechercher une adresse (Ctrl+F)'), { target: { value: 'zz' } });
    await screen.findByText('Aucune adresse ne contient « zz ».');
    expect(screen.getByText(/jamais synchronisée/)).toBeTruthy();
  });

  it('asks the typed count before removing the whole list', async () => {
    const shell = mount('unsub');
    await screen.findByText('a@x.fr');
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
    await screen.findByText('Retirer (3)');
    await act(async () => fireEvent.keyDown(window, { key: 'Delete' }));
    await screen.findByText('Retrait massif');
    expect(shell.invoke.mock.calls.some((c) => c[1]?.cmd === 'lists_remove')).toBe(false);
    await waitFor(() => expect(screen.getByText(/Pour confirmer, tapez le nombre d'entrées : 3/)).toBeTruthy());
  });
});
