import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installShell } from '../test/fakeShell';
import { displayZone, setDisplayZone } from '../dates';
import { consentBy } from '../bridge';
import { currentLocale, setCurrentLocale } from '../text';
import { claimLegacyNotice, legacyNoticeDue } from '../legacy/LegacyNotice';
import { SessionRoot } from './SessionRoot';
import { diagnosisReport, diagnosisTargets, passwordArgument } from './NetworkDialog';

const profile = {
  userUuid: 'u',
  email: 'demo@rovure.example',
  technicalId: 'T',
  onBehalfOf: null,
  accountName: null,
  isAdmin: false,
  timezone: null,
  locale: null,
};

afterEach(() => {
  cleanup();
  delete window.__RUVARIVEDO__;
  setCurrentLocale('fr');
  setDisplayZone(null);
  window.localStorage.clear();
});

// A promise the test settles by hand.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

describe('SessionRoot', () => {
  it('shows the splash, then the signed-in place, for a saved session', async () => {
    const restore = deferred<unknown>();
    installShell({}, { auth_restore: () => restore.promise });
    render(<SessionRoot />);
    expect(screen.getByText('Ouverture de votre session…')).toBeTruthy();
    await act(async () => restore.resolve(profile));
    expect(screen.getByText('Connecté en tant que demo@rovure.example')).toBeTruthy();
    expect(screen.queryByText('Se connecter avec mon compte Rovure')).toBeNull();
  });

  it('offers retry and browser sign-in after a failed restore', async () => {
    const shell = installShell({}, { auth_restore: new Error('Serveur de connexion injoignable') });
    render(<SessionRoot />);
    expect(await screen.findByText('Serveur de connexion injoignable')).toBeTruthy();
    fireEvent.click(screen.getByText('Réessayer'));
    await waitFor(() => expect(shell.invoke.mock.calls.filter((c) => c[0] === 'auth_restore').length).toBe(2));
    expect(await screen.findByText('Se reconnecter dans le navigateur')).toBeTruthy();
  });

  it('waits for the browser, goes back to idle on cancel, shows other failures', async () => {
    let login = deferred<unknown>();
    const shell = installShell({}, { auth_restore: null, auth_login: () => login.promise, auth_cancel: null });
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Se connecter avec mon compte Rovure'));
    expect(screen.getByText('Terminez la connexion dans votre navigateur')).toBeTruthy();
    fireEvent.click(screen.getByText('Annuler'));
    expect(shell.invoke).toHaveBeenCalledWith('auth_cancel', {});
    await act(async () => login.reject('Connexion annulée.'));
    expect(screen.getByText('Se connecter avec mon compte Rovure')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    login = deferred<unknown>();
    fireEvent.click(screen.getByText('Se connecter avec mon compte Rovure'));
    await act(async () => login.reject('Connexion refusée dans le navigateur.'));
    expect(screen.getByRole('alert').textContent).toBe('Connexion refusée dans le navigateur.');
  });

  it('change account signs out and starts a browser sign-in at once', async () => {
    const shell = installShell({}, { auth_restore: profile, auth_logout: null, auth_login: () => new Promise(() => {}) });
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Changer de compte'));
    await waitFor(() => expect(shell.invoke).toHaveBeenCalledWith('auth_login', expect.objectContaining({})));
    expect(shell.invoke).toHaveBeenCalledWith('auth_logout', {});
    expect(screen.getByText('Terminez la connexion dans votre navigateur')).toBeTruthy();
  });

  it('a welcome still up when the sign-in ends is shown again by the signed-in place, once', async () => {
    const login = deferred<unknown>();
    installShell(
      { legacy_status: { notice: true, rollback: false }, app_info: { os: 'Linux' } },
      { auth_restore: null, auth_login: () => login.promise },
    );
    // What the shell does at its start: the welcome when it is still due and nobody drew it.
    const shown: boolean[] = [];
    const Shell = () => {
      useEffect(() => {
        void legacyNoticeDue().then((due) => shown.push(due && claimLegacyNotice()));
      }, []);
      return <p>signed in</p>;
    };
    render(<SessionRoot shell={() => <Shell />} />);
    fireEvent.click(await screen.findByText('Se connecter avec mon compte Rovure'));
    expect(await screen.findByText('Bienvenue dans le nouvel Ruvarivedo')).toBeTruthy();
    await act(async () => login.resolve(profile));
    await screen.findByText('signed in');
    await waitFor(() => expect(shown).toEqual([true]));
  });

  it('follows the locale and time zone of the profile, and keeps the language for the next start', async () => {
    installShell({ i18n_set: null }, { auth_restore: { ...profile, locale: 'en-US', timezone: 'America/New_York' } });
    render(<SessionRoot />);
    expect(await screen.findByText('Signed in as demo@rovure.example')).toBeTruthy();
    expect(window.localStorage.getItem('ruvarivedo.locale')).toBe('en');
    expect(displayZone()).toBe('America/New_York');
    expect(consentBy()).toBe('demo@rovure.example');
    fireEvent.click(screen.getByText('Sign out'));
    expect(await screen.findByText('Sign in with my Rovure account')).toBeTruthy();
    expect(consentBy()).toBe('');
  });

  it('a profile without locale keeps the current language', async () => {
    setCurrentLocale('en');
    installShell({}, { auth_restore: profile });
    render(<SessionRoot />);
    expect(await screen.findByText('Signed in as demo@rovure.example')).toBeTruthy();
    expect(currentLocale()).toBe('en');
  });

  it('shows the sign-in texts exactly, in French and in English', async () => {
    installShell({}, { auth_restore: null, auth_login: () => new Promise(() => {}) });
    const { unmount } = render(<SessionRoot />);
    expect(await screen.findByRole('heading', { name: 'Connexion' })).toBeTruthy();
    for (const text of [
      'Vos campagnes, vos listes, votre poste.',
      'Destinataires gérés en local, une liste par campagne',
      'Éditeur et envoi via votre compte Rovure',
      "Reprise des campagnes de l'ancienne version",
      "Utilisez votre compte Rovure. La connexion se fait dans votre navigateur habituel ; votre mot de passe n'est jamais saisi dans l'application.",
      'Se connecter avec mon compte Rovure',
      'Réseau et diagnostic',
    ])
      expect(screen.getByText(text)).toBeTruthy();
    fireEvent.click(screen.getByText('Se connecter avec mon compte Rovure'));
    expect(screen.getByRole('heading', { name: 'Terminez la connexion dans votre navigateur' })).toBeTruthy();
    expect(screen.getByText(/cliquez sur « Autoriser »/)).toBeTruthy();
    unmount();

    setCurrentLocale('en');
    render(<SessionRoot />);
    expect(await screen.findByRole('heading', { name: 'Sign in' })).toBeTruthy();
    expect(screen.getByText('Sign in with my Rovure account')).toBeTruthy();
    expect(screen.getByText('Network and diagnosis')).toBeTruthy();
  });

  it('a failed sign-in replaces the restore failure block', async () => {
    installShell({}, { auth_restore: new Error('Trousseau indisponible : locked'), auth_login: new Error('Délai dépassé') });
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Se reconnecter dans le navigateur'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Délai dépassé'));
    expect(screen.queryByText('Réessayer')).toBeNull();
    expect(screen.getByText('Se connecter avec mon compte Rovure')).toBeTruthy();
  });

  it('outside the application the sign-in button is disabled', () => {
    render(<SessionRoot />);
    expect((screen.getByText('Se connecter avec mon compte Rovure').closest('button') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("La connexion SSO n'est disponible que dans l'application installée.")).toBeTruthy();
  });
});

describe('Network dialog', () => {
  const proxy = { mode: 'manual', kind: 'http', host: 'proxy.local', port: 3128, auth: true, username: 'bob' };

  it('keeps, replaces or erases the saved password', () => {
    expect(passwordArgument(proxy, '', true)).toBeNull();
    expect(passwordArgument(proxy, 'secret', true)).toBe('secret');
    expect(passwordArgument({ ...proxy, mode: 'system' }, 'typed', true)).toBe('');
    expect(passwordArgument({ ...proxy, mode: 'system' }, '', false)).toBeNull();
  });

  it('builds the targets without double slashes and the report lines', () => {
    const targets = diagnosisTargets(
      { issuerUrl: 'https://a.example//', clientId: 'c', redirectPort: 1, apiUrl: 'https://api.example/', editorUrl: 'https://e.example' },
    );
    expect(targets.map((t) => t.url)).toEqual([
      'https://a.example/.well-known/jwks.json',
      'https://api.example/doc/',
      'https://e.example/',
      'https://a.example/desktop/ruvarivedo/latest.json',
    ]);
    const report = diagnosisReport(
      [
        { name: 'API Ruvarivedo', url: 'https://api.example/doc/', ok: true, ms: 42, message: 'OK' },
        { name: 'Retour de la connexion (port local)', url: '127.0.0.1:47821', ok: false, ms: null, message: 'pris' },
      ],
      proxy,
      'Linux',
      new Date(0),
    ).split('\n');
    expect(report[1]).toBe('Système : Linux');
    expect(report[2]).toBe('Proxy : proxy manuel http proxy.local:3128');
    expect(report[4]).toBe('');
    expect(report[5]).toBe('✓ API Ruvarivedo : https://api.example/doc/ (42 ms) : OK');
    expect(report[6]).toBe('✗ Retour de la connexion (port local) : 127.0.0.1:47821 : pris');
  });

  it('shows the results, clears them on any change and copies the report', async () => {
    const options = { proxy: { mode: 'manual', kind: 'http', host: 'proxy.local', port: 3128, auth: false, username: '' } };
    const results = [
      { name: 'API Ruvarivedo', url: 'https://api.example/doc/', ok: true, ms: 42, message: 'Joignable' },
      { name: 'Retour de la connexion (port local)', url: '127.0.0.1:47821', ok: false, ms: null, message: 'Port pris' },
    ];
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t: string) => void written.push(t) }, configurable: true });
    const shell = installShell(
      { options_get: { options, hasProxyPassword: false, logDir: '/x' }, network_diagnose: results, app_info: { os: 'Linux' } },
      { auth_restore: null },
    );
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Réseau et diagnostic'));
    fireEvent.click(await screen.findByText('Lancer le diagnostic'));
    expect(await screen.findByText('Port pris')).toBeTruthy();
    expect(shell.lastDocCall().args).toMatchObject({ proxy: options.proxy, callbackPort: 47821 });
    expect((shell.lastDocCall().args as { targets: unknown[] }).targets).toHaveLength(4);
    expect(screen.getByText('42 ms', { exact: false })).toBeTruthy();
    expect(screen.getByText(/En entreprise, transmettez le rapport/)).toBeTruthy();
    fireEvent.click(screen.getByText('Copier le rapport'));
    expect(await screen.findByText('Rapport copié')).toBeTruthy();
    expect(written[0].split('\n')[1]).toBe('Système : Linux');
    // Changing the port empties the list.
    fireEvent.change(screen.getByLabelText('Port'), { target: { value: '8080' } });
    expect(screen.queryByText('Port pris')).toBeNull();
    expect(screen.queryByText('Copier le rapport')).toBeNull();
  });

  it('never closes on a click outside or on Escape: it flashes', async () => {
    installShell({ options_get: new Error('Options illisibles') }, { auth_restore: null });
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Réseau et diagnostic'));
    expect(await screen.findByText('Options illisibles')).toBeTruthy();
    const dialog = screen.getByRole('dialog');
    fireEvent.mouseDown(dialog.parentElement as HTMLElement);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('dialog').classList.contains('rv-nudge')).toBe(true);
    expect((screen.getByText('Enregistrer').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Annuler'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('saves the edited proxy with the options as read', async () => {
    const options = { startup: 'home', proxy: { mode: 'system', kind: 'http', host: '', port: 8080, auth: false, username: '' } };
    const shell = installShell(
      { options_get: { options, hasProxyPassword: true, logDir: '/x' }, options_set: null },
      { auth_restore: null },
    );
    render(<SessionRoot />);
    fireEvent.click(await screen.findByText('Réseau et diagnostic'));
    fireEvent.click(await screen.findByLabelText('Connexion directe, sans proxy'));
    fireEvent.click(screen.getByText('Enregistrer'));
    await waitFor(() => expect(shell.lastDocCall().cmd).toBe('options_set'));
    expect(shell.lastDocCall().args).toEqual({ options: { ...options, proxy: { ...options.proxy, mode: 'direct' } }, proxyPassword: '' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    vi.restoreAllMocks();
  });
});
