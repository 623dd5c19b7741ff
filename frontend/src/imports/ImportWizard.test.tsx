import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { DocInfo } from '../bridge/generated';

const calls: { cmd: string; args: unknown }[] = [];
vi.mock('../bridge', async (orig) => ({
  ...(await orig<typeof import('../bridge')>()),
  importPreview: (source: { delimiter?: string | null }) => {
    calls.push({ cmd: 'import_preview', args: source });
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
vi.mock('../bridge/pickers', () => ({ pickImportFile: () => Promise.resolve('/home/u/clients.csv') }));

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
});
