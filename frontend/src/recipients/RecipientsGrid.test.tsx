import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Field } from '../bridge/generated';
import { installShell, removeShell } from '../test/fakeShell';
import { giveElementsSize } from '../test/layoutSize';
import { RecipientsGrid, type GridProps } from './RecipientsGrid';
import type { GridRow } from './rows';

giveElementsSize();
afterEach(() => {
  cleanup();
  removeShell();
});

const noop = () => {};
function grid(version: number, onEdit: GridProps['onEdit']) {
  return (
    <RecipientsGrid columns={[{ id: 3, label: 'Nom', mergeKey: 'Nom', position: 0, width: null }]} viewLen={1} version={version} sortBy={null} sortAsc
      selection={{ all: false, ids: new Set() }} focusRequest={null} onSelection={noop} onSort={noop} onEdit={onEdit} onWidth={noop}
      onContextMenu={noop} onRowFocused={noop} onConsent={noop} onSent={noop} onCommand={noop} onError={noop} />
  );
}

describe('cell editing', () => {
  it('shows the typed value while the edit runs, then the value as the core stored it', async () => {
    let stored: GridRow = { id: 7, email: 'old@x.fr', state: 'ok', highlight: null, consent: null, sentAt: null, sentMarkedAt: null, problem: null, values: ['Dupont'] };
    installShell({ view_rows: () => [stored] });
    let finish!: () => void;
    const edits: [number, Field, string][] = [];
    const onEdit = vi.fn((id: number, field: Field, value: string) => {
      edits.push([id, field, value]);
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const view = render(grid(1, onEdit));
    fireEvent.doubleClick(await screen.findByText('old@x.fr'));
    const editor = screen.getByDisplayValue('old@x.fr');
    fireEvent.change(editor, { target: { value: ' Ann@Example.FR' } });
    fireEvent.keyDown(editor, { key: 'Enter' });
    await vi.waitFor(() => expect(edits).toEqual([[7, { kind: 'email' }, ' Ann@Example.FR']]));
    expect(screen.getByText('Ann@Example.FR', { exact: false })).toBeTruthy();

    // the core trimmed and lower-cased the domain; the next version shows its value, not ours
    stored = { ...stored, email: 'Ann@example.fr' };
    await act(async () => finish());
    view.rerender(grid(2, onEdit));
    expect(await screen.findByText('Ann@example.fr')).toBeTruthy();
  });

  it('sends nothing for Escape or for an unchanged value, and restores the cell when the edit fails', async () => {
    installShell({ view_rows: [{ id: 7, email: 'a@x.fr', state: 'ok', values: ['Dupont'] }] });
    const onEdit = vi.fn(() => Promise.reject('Ce destinataire n\u2019existe plus.'));
    render(grid(1, onEdit));
    fireEvent.doubleClick(await screen.findByText('Dupont'));
    fireEvent.change(screen.getByDisplayValue('Dupont'), { target: { value: 'Durand' } });
    fireEvent.keyDown(screen.getByDisplayValue('Durand'), { key: 'Escape' });
    expect(screen.queryByDisplayValue('Durand')).toBeNull();

    fireEvent.doubleClick(screen.getByText('Dupont'));
    fireEvent.blur(screen.getByDisplayValue('Dupont'));
    expect(onEdit).not.toHaveBeenCalled();

    fireEvent.doubleClick(screen.getByText('Dupont'));
    fireEvent.change(screen.getByDisplayValue('Dupont'), { target: { value: 'Durand' } });
    fireEvent.keyDown(screen.getByDisplayValue('Durand'), { key: 'Enter' });
    await vi.waitFor(() => expect(onEdit).toHaveBeenCalledTimes(1));
    expect(await screen.findByText('Dupont')).toBeTruthy();
  });
});
