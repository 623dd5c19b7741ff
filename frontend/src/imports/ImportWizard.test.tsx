import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { DocInfo } from '../bridge/generated';

const calls: { cmd: string; args: unknown }[] = [];
// A preview the test holds open, when set: it ends when the reading is stopped.
const reading: { progress: unknown; held: boolean; stop?: () => void; tooLate?: boolean } = { progress: null, held: false };
vi.mock('../bridge', async (orig) => ({
  ...(await orig<typeof import('../bridge')>()),
  importProgress: () => Promise.resolve(reading.progress),
  importStop: () => {
    calls.push({ cmd: 'import_stop', args: null });
    if (reading.tooLate) return Promise.resolve(false);
    reading.stop?.();
    return Promise.resolve(true);
  },
  importPreview: (source: { delimiter?: string | null }) => {
    calls.push({ cmd: 'import_preview', args: source });
    if (reading.held)
      return new Promise((_, reject) => {
        reading.stop = () => reject(new Error('Lecture du fichier arrêtée.'));
      });
    const bar = source.delimiter !== ';';
    return Promise.resolve({
      headers: bar ? ['Courriel', 'Ville'] : ['Courriel|Ville'],
      sample: bar ? [['a@x.fr', 'Lyon']] : [['a@x.fr|Lyon']],
      totalRows: 1,
      mapping: bar ? [{ kind: 'email' }, { kind: 'newColumn', label: 'Ville' }] : [{ kind: 'ignore' }],
      header: true,
      delimiter: bar ? '|' : ';',
      encoding: 'UTF-8',
      sheets: [],
      sheet: null,
      emailsOnly: false,
    });
  },
  importCommit: (...args: unknown[]) => {
    calls.push({ cmd: 'import_commit', args });
    return Promise.resolve({ info: {}, report: {} });
  },
}));
vi.mock('../bridge/pickers', () => ({
  pickImportFile: (kind: string) => Promise.resolve(kind === 'excel' ? '/home/u/protégé.xlsx' : '/home/u/clients.csv'),
}));

import { ImportWizard } from './ImportWizard';

describe('import wizard', () => {
  it('reads a chosen CSV again with another separator, and imports the edited mapping linked', async () => {
    const info = { counts: { total: 0 }, columns: [{ id: 1, label: 'Nom' }] } as unknown as DocInfo;
    const done = vi.fn();
    render(<ImportWizard info={info} onDone={done} onClose={() => {}} />);
    fireEvent.click(screen.getByTitle('Fichier CSV'));
    await screen.findByText('Ville');
    expect(calls[0].args).toEqual({ kind: 'csv', path: '/home/u/clients.csv', delimiter: null, encoding: null, header: null });
    fireEvent.change(screen.getByLabelText('Séparateur'), { target: { value: ';' } });
    await screen.findByText('Courriel|Ville');
    expect(calls[1].args).toEqual({ kind: 'csv', path: '/home/u/clients.csv', delimiter: ';', encoding: 'UTF-8', header: true });
    fireEvent.change(screen.getByLabelText('Séparateur'), { target: { value: '|' } });
    await screen.findByText('Ville');
    fireEvent.change(screen.getByLabelText('Ville'), { target: { value: 'col:1' } });
    fireEvent.click(screen.getByText('Importer'));
    await waitFor(() => expect(done).toHaveBeenCalled());
    const commit = calls.find((c) => c.cmd === 'import_commit')?.args as unknown[];
    expect(commit[1]).toEqual([{ kind: 'email' }, { kind: 'column', id: 1 }]);
    expect(commit[3]).toBe(true);
  });

  it('shows how far a long workbook reading is, and stops it at the user\'s word', async () => {
    reading.held = true;
    reading.progress = { phase: 'decrypt', done: 5000000, total: 10000000 };
    const info = { counts: { total: 0 }, columns: [] } as unknown as DocInfo;
    render(<ImportWizard info={info} onDone={() => {}} onClose={() => {}} />);
    fireEvent.click(screen.getByTitle('Fichier Excel'));
    expect(await screen.findByText('Ouverture du classeur protégé… 50 %', undefined, { timeout: 3000 })).toBeTruthy();
    reading.progress = { phase: 'read', done: 12000, total: 0 };
    await screen.findByText(/Lecture du fichier… 12.000 lignes lues/, undefined, { timeout: 3000 });
    fireEvent.click(screen.getByText('Arrêter la lecture'));
    expect((await screen.findByRole('alert')).textContent).toBe('Lecture du fichier arrêtée.');
    expect(calls.filter((c) => c.cmd === 'import_stop')).toHaveLength(1);
    expect(screen.queryByText('Arrêter la lecture')).toBeNull();
    reading.held = false;
  });

  it('says the import is finishing when the core can no longer stop it', async () => {
    cleanup();
    reading.held = true;
    reading.tooLate = true;
    reading.progress = { phase: 'read', done: 97000, total: 0 };
    const info = { counts: { total: 0 }, columns: [] } as unknown as DocInfo;
    render(<ImportWizard info={info} onDone={() => {}} onClose={() => {}} />);
    fireEvent.click(screen.getByTitle('Fichier Excel'));
    fireEvent.click(await screen.findByText('Arrêter la lecture', undefined, { timeout: 3000 }));
    expect(await screen.findByText("L'import se termine : il ne peut plus être arrêté.")).toBeTruthy();
    expect(screen.queryByText('Arrêter la lecture')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    reading.stop?.();
    reading.held = false;
    reading.tooLate = false;
  });
});
