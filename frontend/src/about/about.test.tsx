import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { AboutDialog } from './AboutDialog';
import { BUILD_STAMP, installationText, supportMail, type AppInfo, type Identity } from './installation';

afterEach(() => {
  cleanup();
  removeShell();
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

describe('the installation text', () => {
  it.each<[string, AppInfo | null, typeof who, boolean, string[]]>([
    ['known system, in the shell', info, who, true, [
      'Ruvarivedo Desktop 11.0.1 (version optimisée)', `Build : ${BUILD_STAMP}`, 'Connecté en tant que : ana@exemple.fr',
      'Compte ouvert : T42', 'Système : Linux (x86_64)', "Moteur d'affichage : WebKit 2.44.1",
      'Dossier des données : /home/a/.config/com.rovure.ruvarivedo', 'Client : Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)']],
    ['unknown system, for a client', null, { ...who, onBehalfOf: 'Boulangerie' }, true, [
      'Ruvarivedo Desktop 11.0.1 ()', `Build : ${BUILD_STAMP}`, 'Connecté en tant que : ana@exemple.fr',
      "Compte ouvert : Boulangerie (pour le compte d'un client)", 'Client : ']],
    ['no web view, outside the shell', { ...info, webview: null, dataDir: null }, who, false, [
      'Ruvarivedo Desktop 11.0.1 (version optimisée)', `Build : ${BUILD_STAMP}`, 'Connecté en tant que : ana@exemple.fr',
      'Compte ouvert : T42', 'Système : Linux (x86_64)', "Moteur d'affichage : navigateur (développement)",
      'Dossier des données : –', 'Client : Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)']],
  ])('%s', (_name, i, w, shell, lines) => {
    expect(installationText('11.0.1', w, i, shell).split('\n')).toEqual(lines);
  });

  it('travels in the support mail, percent-encoded, after the greeting', () => {
    const url = supportMail('support@rovure.example', 'A & B\nC');
    expect(url.startsWith('mailto:support@rovure.example?subject=Ruvarivedo%20Desktop&body=')).toBe(true);
    expect(decodeURIComponent(url.split('&body=')[1])).toBe(
      'Bonjour,\n\n\n\n---\nInformations sur mon installation :\nA & B\nC\n',
    );
  });
});

describe('the about dialog', () => {
  it('copies once the information is known and hands the update check over', async () => {
    installShell({ app_info: info });
    const writeText = vi.fn(async () => {});
    Object.assign(navigator, { clipboard: { writeText } });
    const onClose = vi.fn();
    const onCheckUpdate = vi.fn();
    render(<AboutDialog who={who} onClose={onClose} onCheckUpdate={onCheckUpdate} />);
    const copy = screen.getByText('Copier les informations').closest('button')!;
    expect(copy.disabled).toBe(true);
    await screen.findByText('Linux (x86_64)');
    fireEvent.click(copy);
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(installationText('11.0.1', who, info, true)));
    fireEvent.click(screen.getByText('Rechercher une mise à jour'));
    expect(onClose).toHaveBeenCalled();
    expect(onCheckUpdate).toHaveBeenCalled();
  });
});
