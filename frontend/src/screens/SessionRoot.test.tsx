import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installShell } from '../test/fakeShell';
import { setCurrentLocale } from '../text';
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

  it('follows the locale of the profile', async () => {
    installShell({ i18n_set: null }, { auth_restore: { ...profile, locale: 'en' } });
    render(<SessionRoot />);
    expect(await screen.findByText('Signed in as demo@rovure.example')).toBeTruthy();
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
      'https://dl.example/',
    );
    expect(targets.map((t) => t.url)).toEqual([
      'https://a.example/.well-known/jwks.json',
      'https://api.example/doc/',
      'https://e.example/',
      'https://dl.example/desktop/ruvarivedo/latest.json',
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
