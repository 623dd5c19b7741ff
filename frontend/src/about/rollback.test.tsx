import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ribbonGroups, type RibbonActions } from '../app/Ribbon';
import { installShell, removeShell } from '../test/fakeShell';
import { setLocale } from '../text';
import { NoticeView } from '../ui/notice';
import { installationText, rollbackMail, supportMail, type AppInfo, type Identity } from './installation';
import { RollbackDialog } from './RollbackDialog';

afterEach(() => {
  cleanup();
  removeShell();
  act(() => setLocale('fr'));
});

const info: AppInfo = {
  version: '11.0.1',
  build: 'version optimisée',
  os: 'Linux (x86_64)',
  webview: '2.44.1',
  dataDir: '/home/a/.config/com.rovure.ruvarivedo',
  logDir: null,
  userAgent: 'Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)',
};
const who: Identity = { email: 'ana@exemple.fr', technicalId: 'T42', onBehalfOf: null };

const mailParts = (url: string) => {
  const [head, query] = url.split('?');
  const params = new URLSearchParams(query.replace(/\+/g, '%2B'));
  return { to: head.slice('mailto:'.length), subject: params.get('subject'), body: params.get('body') };
};

describe('the mails to the support', () => {
  it.each<[string, 'fr' | 'en', () => string, { subject: string; body: string }]>([
    ['support, in French', 'fr', () => supportMail('s@r.example', 'X'),
      { subject: 'Ruvarivedo Desktop', body: 'Bonjour,\n\n\n\n---\nInformations sur mon installation :\nX\n' }],
    ['support, in English', 'en', () => supportMail('s@r.example', 'X'),
      { subject: 'Ruvarivedo Desktop', body: 'Hello,\n\n\n\n---\nAbout my installation:\nX\n' }],
    ['return, the answer trimmed', 'fr', () => rollbackMail('s@r.example', '  Trop lent & +  \n', 'X'),
      { subject: "Ruvarivedo Desktop : retour à l'ancienne version",
        body: 'Trop lent & +\n\n---\nInformations sur mon installation :\nX\n' }],
    ['return, in English', 'en', () => rollbackMail('s@r.example', 'Slow', 'X'),
      { subject: 'Ruvarivedo Desktop: return to the previous version', body: 'Slow\n\n---\nAbout my installation:\nX\n' }],
  ])('%s', (_name, lang, make, want) => {
    act(() => setLocale(lang));
    expect(mailParts(make())).toEqual({ to: 's@r.example', ...want });
  });
});

describe('the return dialog', () => {
  // The return exists under Windows only: the dialog's way back is tried there.
  const windows: AppInfo = { ...info, os: 'Windows 11 (x86_64)' };
  const open = (openUrl: unknown = null) => {
    const fake = installShell({ app_info: windows }, {}, { open_url: openUrl });
    const onClose = vi.fn();
    const onConfirm = vi.fn();
    render(
      <>
        <RollbackDialog who={who} onClose={onClose} onConfirm={onConfirm} />
        <NoticeView />
      </>,
    );
    const mails = () => fake.shell.mock.calls.filter((c) => c[0] === 'open_url').map((c) => (c[1] as { url: string }).url);
    return { fake, onClose, onConfirm, mails };
  };
  const typeAnswer = (text: string) =>
    fireEvent.change(screen.getByPlaceholderText(/Votre réponse nous aide/), { target: { value: text } });
  const confirm = () => fireEvent.click(screen.getByText("Revenir à l'ancienne version"));

  it.each([[''], ['   \n  ']])('opens no mail for an empty answer (%j) and hands the return over', async (answer) => {
    const d = open();
    expect(screen.getByRole('dialog', { name: "Revenir à l'ancienne version ?" })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Annuler');
    typeAnswer(answer);
    confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalled());
    expect(d.onClose).toHaveBeenCalled();
    expect(d.mails()).toEqual([]);
  });

  it('mails the answer with the installation before the return', async () => {
    const d = open();
    await waitFor(() => expect(d.fake.invoke).toHaveBeenCalled());
    await act(async () => {});
    typeAnswer('  Je ne trouve plus mes filtres ');
    confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalled());
    expect(d.mails()).toEqual([
      rollbackMail('support@rovure.example', 'Je ne trouve plus mes filtres', installationText('11.0.1', who, windows, true)),
    ]);
  });

  it('goes on with the return when the mail program cannot be opened', async () => {
    const d = open(new Error('Ouverture impossible : aucun programme de messagerie'));
    typeAnswer('Trop lent');
    confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalled());
    expect(await screen.findByText('Ouverture impossible : aucun programme de messagerie')).toBeTruthy();
  });

  it.each<[string, string, RegExp, RegExp]>([
    ['Linux (x86_64)', 'elsewhere than on Windows, says first that the return exists only there', /n'existe que sous Windows/, /désinstaller|téléchargée/],
    ['Windows (x86_64)', 'on Windows, says what the return does', /se désinstaller, puis l'ancienne version sera téléchargée/, /n'existe que sous Windows/],
  ])('%s: %s', async (os, _name, shown, absent) => {
    installShell({ app_info: { ...info, os } });
    render(<RollbackDialog who={who} onClose={() => {}} onConfirm={() => {}} />);
    const first = await screen.findByText(shown);
    const heading = screen.getByRole('heading', { name: "Revenir à l'ancienne version ?" });
    // The first paragraph after the heading.
    expect(heading.nextElementSibling).toBe(first);
    expect(screen.queryByText(absent)).toBeNull();
  });

  it('elsewhere than on Windows, offers neither the return nor the answer for it', async () => {
    installShell({ app_info: info });
    render(<RollbackDialog who={who} onClose={() => {}} onConfirm={() => {}} />);
    await screen.findByText(/n'existe que sous Windows/);
    expect(screen.queryByText("Revenir à l'ancienne version")).toBeNull();
    expect(screen.queryByPlaceholderText(/Votre réponse nous aide/)).toBeNull();
    expect(screen.queryByText(/Vos anciennes campagnes/)).toBeNull();
    expect(screen.getByText('Fermer')).toBeTruthy();
    expect(screen.getByText(/Besoin d'aide/)).toBeTruthy();
  });

  it('cancels on Escape', () => {
    const d = open();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(d.onClose).toHaveBeenCalled();
    expect(d.onConfirm).not.toHaveBeenCalled();
  });
});

describe('the help tab of the ribbon', () => {
  const actions = (rollbackOffered: boolean): RibbonActions => ({
    newCampaign() {}, open() {}, save() {}, accountPage() {}, openDialog() {}, help() {}, changeAccount() {}, signOut() {},
    rollbackOffered,
  });
  it.each([[true], [false]])('offers "Ancienne version" only when the return is possible (%s)', (offered) => {
    const labels = ribbonGroups('help', false, null, actions(offered)).flatMap((g) => g.buttons.map((b) => b.label));
    expect(labels.includes('Ancienne version')).toBe(offered);
    expect(labels).toContain('À propos');
  });
});
