import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { UserProfile } from '../../screens/SessionRoot';
import { installShell, removeShell } from '../../test/fakeShell';
import { AppShell } from './AppShell';

afterEach(() => {
  cleanup();
  removeShell();
});

const session = { technicalId: 'T1', email: 'demo@exemple.fr' } as UserProfile;
const actions = { signOut: () => {}, changeAccount: () => {} };
const newDoc = { fileName: 'Sans titre.ruvarivedo', path: null, dirty: false, counts: { total: 0 }, message: {}, columns: [] };

describe('the shell at start', () => {
  it('asks about recovery copies over its home page, then goes on as the start option says', async () => {
    installShell(
      {
        options_get: { options: { startup: 'home', checkUpdates: false }, hasProxyPassword: false, logDir: null },
        work_orphans: [{ id: 'a', fileName: 'Relance.ruvarivedo', modifiedAt: null, rows: 2, state: 'ok' }],
        doc_new: newDoc,
        recents_list: [],
        api_scheduled: [],
        legacy_status: { notice: false, rollback: false },
      },
      { launch_take: [] },
    );
    render(<AppShell session={session} actions={actions} />);
    await screen.findByText('Récupérer une campagne ?');
    // The home page is drawn behind the question, with no campaign's figures.
    expect(screen.getByText('Bienvenue !')).toBeTruthy();
    expect(screen.queryByText('Préparation de la campagne…')).toBeNull();
    expect(document.body.textContent).not.toContain('Destinataires :');
    expect(document.title).toBe('Ruvarivedo');
    expect(document.querySelector('.app')?.hasAttribute('inert')).toBe(true);
    await act(async () => fireEvent.click(screen.getByText('Plus tard')));
    await screen.findByText('Reprendre où vous en étiez');
    expect(screen.queryByText('Récupérer une campagne ?')).toBeNull();
    expect(document.title).toBe('Sans titre.ruvarivedo – Ruvarivedo');
    expect(document.querySelector('.app')?.hasAttribute('inert')).toBe(false);
  });

  it('shows its splash while it prepares the first campaign with nothing to ask', async () => {
    installShell(
      { options_get: { options: { startup: 'home', checkUpdates: false }, hasProxyPassword: false, logDir: null }, work_orphans: [], doc_new: new Promise(() => {}), legacy_status: { notice: false, rollback: false } },
      { launch_take: [] },
    );
    render(<AppShell session={session} actions={actions} />);
    await screen.findByText('Nouvelle campagne…');
    expect(screen.queryByText('Bienvenue !')).toBeNull();
  });

  it('goes on to the update check once the welcome notice of the previous generation is closed', async () => {
    const fake = installShell(
      {
        options_get: { options: { startup: 'home', checkUpdates: true }, hasProxyPassword: false, logDir: null },
        work_orphans: [],
        doc_new: newDoc,
        legacy_status: { notice: true, rollback: false },
      },
      { launch_take: [], update_check: null },
    );
    render(<AppShell session={session} actions={actions} />);
    await screen.findByText('Bienvenue dans le nouvel Ruvarivedo');
    // The old campaigns' folder as this system writes folders.
    expect(screen.getByText(/^Elles n'ont pas bougé : dans Documents\/Ruvarivedo\/Campagnes, ou dans votre Cloud\./)).toBeTruthy();
    expect(fake.invoke.mock.calls.some((c) => c[0] === 'update_check')).toBe(false);
    await act(async () => fireEvent.click(screen.getAllByLabelText('Fermer')[0]));
    await waitFor(() => expect(fake.invoke.mock.calls.some((c) => c[0] === 'update_check')).toBe(true));
  });
});
