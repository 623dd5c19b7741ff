import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { setNoticeRecorder } from '../ui/notice';
import { CloudBrowser } from './CloudBrowser';
import type { CloudEntry } from './format';

afterEach(() => {
  cleanup();
  removeShell();
  setNoticeRecorder(null);
});

const entry = (name: string, kind: string, folder = '/'): CloudEntry => ({
  name,
  folder,
  kind,
  size: 1000,
  modified: '2026-05-02 10:00',
  modifiedAt: '2026-05-02T10:00:00Z',
});

describe('an action in the Cloud browser', () => {
  // The notice of a move comes once the folder is read again: a double click on the folder the
  // campaign went to, as soon as the notice says so, opens that folder on it.
  it('says the campaign moved only once the folder no longer lists it, then opens the folder it went to', async () => {
    const notices: string[] = [];
    setNoticeRecorder((text) => notices.push(text));
    let moved = false;
    let releaseRoot: (() => void) | null = null;
    installShell({
      cloud_space: { max: 1000000 },
      cloud_folders: ['/', '/Clients'],
      cloud_move: () => {
        moved = true;
        return null;
      },
      doc_info: { cloud: null },
      cloud_list: ({ path }: { path: string }) => {
        if (path === '/Clients') return [entry('Bilan.ruvarivedo', 'campaign', '/Clients')];
        const root = moved ? [entry('Clients', 'dir')] : [entry('Clients', 'dir'), entry('Bilan.ruvarivedo', 'campaign')];
        if (!moved) return root;
        return new Promise((resolve) => {
          releaseRoot = () => resolve(root);
        });
      },
    });
    render(<CloudBrowser mode="open" start="/" onAnswer={() => {}} />);
    fireEvent.click(await screen.findByText('Bilan.ruvarivedo'));
    fireEvent.click(screen.getByLabelText('Déplacer vers un autre dossier'));
    fireEvent.click(await screen.findByText('Déplacer'));
    await waitFor(() => expect(releaseRoot).not.toBeNull());
    expect(notices).toEqual([]); // the folder is still being read
    await act(async () => {
      releaseRoot?.();
    });
    expect(notices).toEqual(['« Bilan.ruvarivedo » déplacée.']);
    expect(screen.queryByText('Bilan.ruvarivedo')).toBeNull();
    fireEvent.doubleClick(screen.getByText('Clients'));
    expect(await screen.findByText('Bilan.ruvarivedo')).toBeTruthy();
  });
});
