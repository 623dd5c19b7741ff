import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Field } from '../bridge/generated';
import { installShell, removeShell } from '../test/fakeShell';
import { giveElementsSize } from '../test/layoutSize';
import { COLUMN_WIDTH, FIXED_WIDTH, RecipientsGrid, type GridProps } from './RecipientsGrid';
import type { GridRow } from './rows';

giveElementsSize();
afterEach(() => {
  cleanup();
  removeShell();
});

const noop = () => {};
function grid(version: number, onEdit: GridProps['onEdit'], over: Partial<GridProps> = {}) {
  return (
    <RecipientsGrid columns={[{ id: 3, label: 'Nom', mergeKey: 'Nom', position: 0, width: null }]} viewLen={1} version={version} viewGen={1} sortBy={null} sortAsc
      selection={{ all: false, ids: new Set() }} focusRequest={null} onSelection={noop} onSort={noop} onEdit={onEdit} onWidth={noop}
      onContextMenu={noop} onRowFocused={noop} onConsent={noop} onSent={noop} onCommand={noop} onError={noop} onViewMoved={noop} {...over} />
  );
}

const row = (id: number, email: string): GridRow => ({ id, email, state: 'ok', highlight: null, consent: null, sentAt: null, sentMarkedAt: null, problem: null, values: ['n'] });

/** A core whose view moved on to `gen`: it refuses a window or a range named for another view, as the core does. */
function movedCore(core: { gen: number; rows: GridRow[] }) {
  const check = (a: { gen?: number }) => {
    if (a.gen !== undefined && a.gen !== core.gen) throw { message: 'La liste affichée a changé', kind: 'view-moved' };
  };
  return installShell({
    view_rows: (a: { offset: number; limit: number; gen?: number }) => (check(a), core.rows.slice(a.offset, a.offset + a.limit)),
    view_ids: (a: { offset: number; limit: number; gen?: number }) => (check(a), core.rows.slice(a.offset, a.offset + a.limit).map((r) => r.id)),
  });
}

describe('pages of the view shown', () => {
  it('draws no page of a view that replaced the one shown, reports no failure, and draws the new one with its version', async () => {
    // the grid still shows the view stamped 1 (3 rows) when the core already holds the next search's rows
    const core = { gen: 2, rows: [row(8, 'after@x.fr')] };
    const shell = movedCore(core);
    const onError = vi.fn();
    const onViewMoved = vi.fn();
    const view = render(grid(1, vi.fn(), { viewLen: 3, onError, onViewMoved }));
    await vi.waitFor(() => expect(onViewMoved).toHaveBeenCalledTimes(1));
    const asked = shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'view_rows').map((c) => c[1].args);
    expect(asked).toEqual([{ offset: 0, limit: 100, gen: 1 }]);
    expect(screen.queryByText('after@x.fr')).toBeNull();
    expect(onError).not.toHaveBeenCalled();

    view.rerender(grid(2, vi.fn(), { viewLen: 1, viewGen: 2, onError, onViewMoved }));
    expect(await screen.findByText('after@x.fr')).toBeTruthy();
    expect(onError).not.toHaveBeenCalled();
  });

  it('takes no Shift-click range from a view that replaced the one shown', async () => {
    const core = { gen: 1, rows: [row(1, 'a@x.fr'), row(2, 'b@x.fr'), row(3, 'c@x.fr')] };
    movedCore(core);
    const onSelection = vi.fn();
    const onViewMoved = vi.fn();
    render(grid(1, vi.fn(), { viewLen: 3, onSelection, onViewMoved }));
    fireEvent.mouseDown(await screen.findByText('a@x.fr'), { button: 0 });
    expect(onSelection).toHaveBeenLastCalledWith({ all: false, ids: new Set([1]) });
    // a newer search came in at the core: rows 2 and 3 are no longer at these places
    core.gen = 2;
    core.rows = [row(1, 'a@x.fr'), row(9, 'z@x.fr'), row(7, 'y@x.fr')];
    fireEvent.mouseDown(screen.getByText('c@x.fr'), { button: 0, shiftKey: true });
    await vi.waitFor(() => expect(onViewMoved).toHaveBeenCalledTimes(1));
    expect(onSelection).toHaveBeenCalledTimes(1);
  });
});

describe('what the grid draws while a view change comes in', () => {
  it('keeps the rows drawn and the arrow of their order until the new order\'s page is there, and draws rows not fetched as loading, unnumbered', async () => {
    const answers: { offset: number; resolve: (rows: GridRow[]) => void }[] = [];
    installShell({ view_rows: (a: { offset: number }) => new Promise((resolve) => answers.push({ offset: a.offset, resolve })) });
    const arrow = () => document.querySelector('.gh-cell[data-sort="c3"]')?.getAttribute('aria-sort') ?? null;
    const view = render(grid(1, vi.fn(), { viewLen: 2 }));
    // nothing fetched yet: loading rows, no row number drawn over an empty row
    expect(document.querySelectorAll('.grid-row.loading').length).toBe(2);
    expect(document.querySelector('.grid-row.loading')?.textContent).toBe('');
    await act(async () => answers.shift()!.resolve([row(1, 'a@x.fr'), row(2, 'b@x.fr')]));
    expect(screen.getByText('a@x.fr')).toBeTruthy();
    expect(arrow()).toBeNull();
    // the sort's answer came (a new version sorted by the column), its page not yet
    view.rerender(grid(2, vi.fn(), { viewLen: 2, viewGen: 2, sortBy: 'c3', sortAsc: false }));
    await vi.waitFor(() => expect(answers.length).toBe(1));
    expect(screen.getByText('a@x.fr')).toBeTruthy();
    expect(arrow()).toBeNull();
    await act(async () => answers.shift()!.resolve([row(2, 'b@x.fr'), row(1, 'a@x.fr')]));
    expect(arrow()).toBe('descending');
    expect(document.querySelectorAll('.grid-row.loading').length).toBe(0);
  });
});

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

describe('rows kept as last drawn', () => {
  it('a Ctrl-click on a row the grid did not draw again adds to the selection the page holds now, and a selected row shows it', async () => {
    installShell({ view_rows: [row(1, 'a@x.fr'), row(2, 'b@x.fr'), row(3, 'c@x.fr')] });
    const onSelection = vi.fn();
    const view = render(grid(1, vi.fn(), { viewLen: 3, onSelection, selection: { all: false, ids: new Set([1]) } }));
    fireEvent.mouseDown(await screen.findByText('b@x.fr'), { button: 0, ctrlKey: true });
    expect(onSelection).toHaveBeenLastCalledWith({ all: false, ids: new Set([1, 2]) });
    // the page applies it: row 3 is drawn as before, its handler must still see the new selection
    view.rerender(grid(1, vi.fn(), { viewLen: 3, onSelection, selection: { all: false, ids: new Set([1, 2]) } }));
    expect(screen.getByText('b@x.fr').closest('.grid-row')?.classList.contains('selected')).toBe(true);
    fireEvent.mouseDown(screen.getByText('c@x.fr'), { button: 0, ctrlKey: true });
    expect(onSelection).toHaveBeenLastCalledWith({ all: false, ids: new Set([1, 2, 3]) });
  });
});

describe('columns out of sight', () => {
  const columns = Array.from({ length: 10 }, (_, i) => ({ id: 20 + i, label: `Champ ${i}`, mergeKey: `Champ${i}`, position: i, width: null }));
  const wide = (id: number, email: string): GridRow => ({ ...row(id, email), values: columns.map((c) => `v${c.id}-${id}`) });
  // The grid measures its width as the window lays it out (400 px here).
  const measured = () =>
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly seen: (entries: never[]) => void) {}
        observe() {
          this.seen([]);
        }
        unobserve() {}
        disconnect() {}
      },
    );
  afterEach(() => vi.unstubAllGlobals());
  /** The user columns a row draws, each with where it starts in the row. */
  const drawnCells = (index: number) => {
    const r = document.querySelector(`.grid-row[data-index="${index}"]`) as HTMLElement;
    let x = 0;
    const out: [string, number][] = [];
    for (const cell of r.children) {
      const key = (cell as HTMLElement).dataset.key;
      if (key && key !== 'email') out.push([key, x]);
      x += parseFloat((cell as HTMLElement).style.width);
    }
    return out;
  };
  const at = (i: number) => FIXED_WIDTH + i * COLUMN_WIDTH;

  it('draws the cells near the visible width, each at its column\'s place, and the others as the grid scrolls to them', async () => {
    measured();
    installShell({ view_rows: [wide(1, 'a@x.fr'), wide(2, 'b@x.fr')] });
    render(grid(1, vi.fn(), { columns, viewLen: 2 }));
    await screen.findByText('a@x.fr');
    expect(drawnCells(0)).toEqual([['c20', at(0)], ['c21', at(1)]]);
    // every header stays, for a click on any column
    expect(document.querySelectorAll('.gh-cell[data-sort^="c2"]').length).toBe(10);
    const scroller = document.querySelector('.grid-scroll') as HTMLElement;
    Object.defineProperty(scroller, 'scrollLeft', { configurable: true, get: () => 1500 });
    fireEvent.scroll(scroller);
    expect(drawnCells(1)).toEqual([5, 6, 7, 8, 9].map((i) => [`c${20 + i}`, at(i)]));
    expect(screen.getByText('v29-2')).toBeTruthy();
  });

  it('opens the editor of a cell beyond the drawn ones when Tab moves to it', async () => {
    measured();
    installShell({ view_rows: [wide(1, 'a@x.fr')] });
    render(grid(1, vi.fn(() => Promise.resolve()), { columns }));
    fireEvent.doubleClick(await screen.findByText('v21-1'));
    fireEvent.keyDown(screen.getByDisplayValue('v21-1'), { key: 'Tab' });
    expect(screen.getByDisplayValue('v22-1')).toBeTruthy();
    expect(drawnCells(0)).toEqual([['c20', at(0)], ['c21', at(1)], ['c22', at(2)]]);
  });
});
