import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { OptionsDialog, readMonths } from './OptionsDialog';

afterEach(() => {
  cleanup();
  removeShell();
});

const proxy = { mode: 'manual', kind: 'http', host: 'proxy.local', port: 3128, auth: true, username: 'ana' };
const saved = {
  options: {
    startup: 'home',
    campaignsFolder: '',
    autoSaveOnSend: true,
    anonymize: { enabled: true, months: 12, ask: false },
    diagnosticLog: false,
    proxy,
    checkUpdates: true,
  },
  hasProxyPassword: true,
  logDir: null,
};

function open(tab: 'general' | 'connection') {
  const fake = installShell({ options_get: saved, options_set: (a: any) => ({ ...saved, options: a.options }) });
  render(<OptionsDialog tab={tab} onClose={() => {}} />);
  return fake;
}

const setCalls = (fake: ReturnType<typeof installShell>) =>
  fake.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'options_set').map((c) => c[1].args);

describe('the options dialog', () => {
  it('reads an empty, zero or unreadable month count as 1', () => {
    for (const [text, months] of [['', 1], ['0', 1], ['x', 1], ['24', 24], ['500', 500]] as const)
      expect(readMonths(text)).toBe(months);
  });

  it('saves every edit of every tab on "OK", the saved proxy password kept', async () => {
    const fake = open('general');
    fireEvent.click(await screen.findByLabelText('Rouvrir la dernière campagne'));
    fireEvent.click(screen.getByLabelText('Rechercher une nouvelle version au démarrage'));
    fireEvent.click(screen.getByText('Envoi'));
    fireEvent.click(screen.getByLabelText('Enregistrer automatiquement la campagne avant et après un envoi'));
    fireEvent.click(screen.getByText('Anonymisation'));
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '0' } });
    fireEvent.click(screen.getByLabelText("Poser la question à l'ouverture de la campagne (sinon : automatique)"));
    fireEvent.click(screen.getByText('Avancé'));
    fireEvent.click(screen.getByLabelText('Activer le journal de diagnostic'));
    expect(screen.getByText('Ouvrir le dossier du journal').closest('button')!.disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByText('OK')));
    await waitFor(() => expect(setCalls(fake)).toHaveLength(1));
    expect(setCalls(fake)[0]).toEqual({
      options: {
        ...saved.options,
        startup: 'last',
        checkUpdates: false,
        autoSaveOnSend: false,
        anonymize: { enabled: true, months: 1, ask: true },
        diagnosticLog: true,
      },
      proxyPassword: null,
    });
  });

  it.each<[string, () => void, string | null]>([
    ['authentication turned off erases the saved password', () => fireEvent.click(screen.getByLabelText('Ce serveur demande une authentification')), ''],
    ['a typed password replaces it', () => fireEvent.change(screen.getByPlaceholderText('(enregistré : laissez vide pour le garder)'), { target: { value: 's3cret' } }), 's3cret'],
  ])('opened from "Réseau" on its connection tab: %s', async (_name, act_, password) => {
    const fake = open('connection');
    await screen.findByText('Proxy');
    act_();
    fireEvent.click(screen.getByText('OK'));
    await waitFor(() => expect(setCalls(fake)).toHaveLength(1));
    expect(setCalls(fake)[0].proxyPassword).toBe(password);
  });
});
