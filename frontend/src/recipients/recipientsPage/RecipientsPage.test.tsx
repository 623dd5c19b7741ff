import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocInfo, ViewSpec } from '../../bridge/generated';
import { installShell, removeShell } from '../../test/fakeShell';
import { giveElementsSize } from '../../test/layoutSize';
import { DialogHost } from '../../ui/dialogs';
import { RecipientsPage } from './RecipientsPage';

giveElementsSize();

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

const counts = { total: 3, ok: 3, invalid: 0, duplicate: 0, unsubscribed: 0, bounced: 0, redlist: 0, filtered: 0 };
const info = (over: Partial<DocInfo> = {}): DocInfo =>
  ({
    fileName: 'x.ruvarivedo',
    dirty: false,
    columns: [{ id: 3, label: 'Nom', mergeKey: 'Nom', position: 0 }],
    counts,
    viewLen: 3,
    view: { search: '', state: null, highlight: null, sortBy: null, sortAsc: true, finder: null },
    message: {},
    highlightLabels: {},
    trackingLocked: false,
    functions: [],
    dateFields: [],
    ...over,
  }) as DocInfo;

const rows = [1, 2, 3].map((id) => ({ id, email: `r${id}@x.fr`, state: 'ok', values: ['n'] }));

function page(doc: DocInfo, notices: string[] = []) {
  return (
    <>
      <RecipientsPage info={doc} version={1} applyInfo={() => {}} notice={(t) => notices.push(t)} />
      <DialogHost />
    </>
  );
}

/** A core that answers each view change when the test says so, with the changes it holds. */
function heldViewSets() {
  const pending: { spec: ViewSpec; resolve: (v: unknown) => void }[] = [];
  installShell({
    view_rows: rows,
    view_set: (a: { spec: ViewSpec }) => new Promise((resolve) => pending.push({ spec: a.spec, resolve })),
  });
  return pending;
}

/** The page drawing each document information it is given. */
function AnsweredPage() {
  const [doc, setDoc] = useState(info());
  return <RecipientsPage info={doc} version={1} applyInfo={setDoc} notice={() => {}} />;
}

describe('recipients page', () => {
  it('shows the empty state without a grid, export disabled and no filtered-rows deletion', () => {
    installShell({ view_rows: [] });
    render(page(info({ counts: { ...counts, total: 0, ok: 0 }, viewLen: 0 })));
    expect(screen.getByText('Aucun destinataire')).toBeTruthy();
    expect(screen.queryByRole('grid')).toBeNull();
    expect((screen.getByText('Exporter…').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Vérifier / nettoyer'));
    expect(screen.getByText('Dédoublonner (0)')).toBeTruthy();
    expect(screen.queryByText(/filtrées à l'envoi \(/)).toBeNull();
  });

  it('says so when a search leaves no row of a list that has some', () => {
    installShell({ view_rows: [] });
    const message = 'Aucun destinataire ne correspond à la recherche ou aux filtres.';
    render(page(info({ viewLen: 0, view: { ...info().view!, search: 'zzz' } })));
    expect(screen.getByRole('status').textContent).toBe(message);
    cleanup();
    installShell({ view_rows: rows });
    render(page(info()));
    expect(screen.queryByText(message)).toBeNull();
  });

  it('keeps one view_set in flight and sends only the latest finder after it', async () => {
    vi.useFakeTimers();
    const answers: ((v: unknown) => void)[] = [];
    const shell = installShell({
      view_rows: rows,
      view_set: () => new Promise((resolve) => answers.push(resolve)),
    });
    render(page(info()));
    fireEvent.click(screen.getByText('Rechercher', { selector: '.tb-btn span' }));
    const input = screen.getByPlaceholderText('texte, adresse, nom…');
    for (const text of ['a', 'ab', 'abc']) {
      fireEvent.change(input, { target: { value: text } });
      await act(async () => void vi.advanceTimersByTime(260));
    }
    const sets = () => shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'view_set');
    expect(sets().map((c) => c[1].args.spec.finder.text)).toEqual(['a']);
    await act(async () => answers[0](info()));
    expect(sets().map((c) => c[1].args.spec.finder.text)).toEqual(['a', 'abc']);
  });

  it('says a search runs, never the count of the rows before it, from the keystroke until its answer', async () => {
    vi.useFakeTimers();
    const pending = heldViewSets();
    render(<AnsweredPage />);
    fireEvent.click(screen.getByText('Rechercher', { selector: '.tb-btn span' }));
    const input = screen.getByPlaceholderText('texte, adresse, nom…');
    const counts = () => [...document.querySelectorAll('.sp-count, .rp-count')].map((e) => e.textContent);
    expect(counts()).toEqual(['Aucun critère']);
    fireEvent.change(input, { target: { value: 'ab' } });
    // waiting for the pane's delay, then for the answer: the pane and the bar say so
    expect(counts()).toEqual(['Recherche…', 'Recherche…']);
    await act(async () => void vi.advanceTimersByTime(260));
    expect(pending.length).toBe(1);
    expect(counts()).toEqual(['Recherche…', 'Recherche…']);
    expect(screen.queryByText('3 lignes sur 3')).toBeNull();
    await act(async () => pending.shift()!.resolve(info({ view: pending[0]?.spec ?? { ...info().view!, finder: { text: 'ab' } }, viewLen: 1 })));
    expect(counts()).toEqual(['1 ligne sur 3', '1 ligne sur 3']);
    // the next text, still in the pane's delay: neither count keeps the previous text's
    fireEvent.change(input, { target: { value: 'abc' } });
    expect(counts()).toEqual(['Recherche…', 'Recherche…']);
    await act(async () => void vi.advanceTimersByTime(260));
    const typed = pending[0].spec;
    await act(async () => pending.shift()!.resolve(info({ view: typed, viewLen: 1 })));
    expect(counts()).toEqual(['1 ligne sur 3', '1 ligne sur 3']);
    // a sort under the search: the count waits for its answer too
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    expect(counts()).toEqual(['Recherche…', 'Recherche…']);
    const spec = pending[0].spec;
    await act(async () => pending.shift()!.resolve(info({ view: spec, viewLen: 1 })));
    expect(counts()).toEqual(['1 ligne sur 3', '1 ligne sur 3']);
  });

  it('brings up no bar of filters while a new order of the whole list comes, ascending or descending', async () => {
    const pending = heldViewSets();
    render(<AnsweredPage />);
    await screen.findByText('r1@x.fr');
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    await vi.waitFor(() => expect(pending.length).toBe(1));
    expect(document.querySelector('.rp-filters')).toBeNull();
    const sorted = pending[0].spec;
    await act(async () => pending.shift()!.resolve(info({ view: sorted })));
    expect(document.querySelector('.rp-filters')).toBeNull();
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    await vi.waitFor(() => expect(pending.length).toBe(1));
    expect(document.querySelector('.rp-filters')).toBeNull();
    await act(async () => pending.shift()!.resolve(info({ view: { ...sorted, sortAsc: false } })));
    expect(document.querySelector('.rp-filters')).toBeNull();
  });

  it('shows the answer to the last text typed, its count and its sort, whatever order the replies come in', async () => {
    vi.useFakeTimers();
    // Each answer says which view it is for: the count is the text's length, plus 100 when sorted.
    const pending: { spec: ViewSpec; resolve: (v: unknown) => void }[] = [];
    const answer = (spec: ViewSpec) => info({ view: spec, viewLen: (spec.finder?.text ?? '').length + (spec.sortBy ? 100 : 0) });
    const shell = installShell({
      view_rows: rows,
      view_set: (a: { spec: ViewSpec }) => new Promise((resolve) => pending.push({ spec: a.spec, resolve })),
    });
    function Live() {
      const [doc, setDoc] = useState(info());
      return <RecipientsPage info={doc} version={1} applyInfo={setDoc} notice={() => {}} />;
    }
    render(<Live />);
    fireEvent.click(screen.getByText('Rechercher', { selector: '.tb-btn span' }));
    const input = screen.getByPlaceholderText('texte, adresse, nom…');
    const type = async (text: string) => {
      fireEvent.change(input, { target: { value: text } });
      await act(async () => void vi.advanceTimersByTime(260));
    };
    // The core answers the waiting calls in either order: the newest first, or the older first.
    const answerAll = async (newestFirst: boolean) => {
      while (pending.length > 0) {
        const batch = pending.splice(0);
        if (newestFirst) batch.reverse();
        for (const p of batch) await act(async () => p.resolve(answer(p.spec)));
      }
    };
    const sortOnName = () => fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    const cases: { name: string; run: () => Promise<void>; newestFirst: boolean; text: string; sort: 'asc' | 'desc' | null }[] = [
      { name: 'typing on while the first search runs', run: async () => { await type('m'); await type('ma'); await type('mar'); }, newestFirst: true, text: 'mar', sort: null },
      { name: 'a sort clicked while a search runs', run: async () => { await type('du'); sortOnName(); }, newestFirst: false, text: 'du', sort: 'asc' },
      { name: 'the same, the older answered last', run: async () => { await type('dup'); sortOnName(); }, newestFirst: true, text: 'dup', sort: 'desc' },
      { name: 'text typed after a sort clicked mid-search', run: async () => { await type('d'); sortOnName(); await type('dupo'); }, newestFirst: false, text: 'dupo', sort: null },
      { name: 'the search cleared while one runs', run: async () => { await type('x'); sortOnName(); await type(''); }, newestFirst: true, text: '', sort: 'asc' },
    ];
    for (const c of cases) {
      await c.run();
      await answerAll(c.newestFirst);
      const sets = shell.invoke.mock.calls.filter((x) => x[0] === 'doc_call' && x[1].cmd === 'view_set');
      const last = sets.at(-1)![1].args.spec as ViewSpec;
      expect(last.finder?.text ?? '', c.name).toBe(c.text);
      expect(last.sortBy ? (last.sortAsc ? 'asc' : 'desc') : null, c.name).toBe(c.sort);
      const n = c.text.length + (c.sort ? 100 : 0);
      expect(screen.getByRole('grid').getAttribute('aria-rowcount'), c.name).toBe(String(n));
      if (c.text !== '') expect(screen.getAllByText(`${n} lignes sur 3`).length, c.name).toBe(2);
      expect((input as HTMLInputElement).value, c.name).toBe(c.text);
    }
  });

  it('deletes one selected row at once and asks before deleting more', async () => {
    const shell = installShell({ view_rows: rows, view_ids: [1, 2], rows_delete: info() });
    const notices: string[] = [];
    render(page(info(), notices));
    await screen.findByText('r1@x.fr');
    const grid = screen.getByRole('grid');
    fireEvent.mouseDown(screen.getByText('r1@x.fr'), { button: 0 });
    fireEvent.keyDown(grid, { key: 'Delete' });
    await vi.waitFor(() => expect(notices).toContain('1 destinataire supprimé.'));
    expect(shell.lastDocCall().args).toEqual({ target: { kind: 'ids', ids: [1] } });

    fireEvent.mouseDown(screen.getByText('r1@x.fr'), { button: 0 });
    fireEvent.mouseDown(screen.getByText('r2@x.fr'), { button: 0, shiftKey: true });
    await screen.findByText('2 sélectionnés');
    fireEvent.keyDown(grid, { key: 'Delete' });
    await screen.findByText('Supprimer des destinataires');
    fireEvent.click(screen.getByText('Supprimer', { selector: 'button' }));
    await vi.waitFor(() => expect(notices).toContain('2 destinataires supprimés.'));
    expect(shell.lastDocCall().args).toEqual({ target: { kind: 'ids', ids: [1, 2] } });
  });

  it('acts on the rows shown only: a whole-view selection made while a view change runs is refused, then cleared by its answer', async () => {
    // The core takes the sort at once (its view is then stamped 8) and answers it when the test says so.
    const core = { gen: 7 };
    let answerSort!: () => void;
    const moved = { message: 'La liste affichée a changé entre-temps : rien n\u2019a été fait.', kind: 'view-moved' };
    const shell = installShell({
      view_rows: rows,
      view_set: (a: { spec: ViewSpec }) => {
        core.gen = 8;
        return new Promise((resolve) => (answerSort = () => resolve(info({ view: a.spec, viewGen: 8, viewLen: 1 }))));
      },
      rows_delete: (a: { target: { kind: string; gen?: number } }) => {
        if (a.target.kind === 'view' && a.target.gen !== undefined && a.target.gen !== core.gen) throw moved;
        return info({ viewGen: core.gen, viewLen: 0 });
      },
    });
    const notices: string[] = [];
    function Live() {
      const [doc, setDoc] = useState(info({ viewGen: 7 }));
      const [version, setVersion] = useState(1);
      const apply = (next: DocInfo) => {
        setDoc(next);
        setVersion((v) => v + 1);
      };
      return (
        <>
          <RecipientsPage info={doc} version={version} applyInfo={apply} notice={(t) => notices.push(t)} />
          <DialogHost />
        </>
      );
    }
    render(<Live />);
    await screen.findByText('r1@x.fr');
    const deletes = () => shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'rows_delete').map((c) => c[1].args.target);

    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    fireEvent.keyDown(screen.getByRole('grid'), { key: 'a', ctrlKey: true });
    await screen.findByText('3 sélectionnés');
    fireEvent.keyDown(screen.getByRole('grid'), { key: 'Delete' });
    fireEvent.click(await screen.findByText('Supprimer', { selector: 'button' }));
    await vi.waitFor(() => expect(notices).toContain(moved.message));
    expect(deletes()).toEqual([{ kind: 'view', gen: 7 }]);
    expect(notices.some((n) => n.includes('supprimé'))).toBe(false);

    // the sort's answer shows its view: the selection made on the rows before it is gone
    await act(async () => answerSort());
    expect(screen.getByRole('grid').getAttribute('aria-rowcount')).toBe('1');
    expect(screen.queryByText(/sélectionné/)).toBeNull();

    fireEvent.keyDown(screen.getByRole('grid'), { key: 'a', ctrlKey: true });
    await screen.findByText('1 sélectionné');
    fireEvent.keyDown(screen.getByRole('grid'), { key: 'Delete' });
    await vi.waitFor(() => expect(notices).toContain('1 destinataire supprimé.'));
    expect(deletes()).toEqual([{ kind: 'view', gen: 7 }, { kind: 'view', gen: 8 }]);
  });

  function LivePage(props: { first: DocInfo; notices?: string[] }) {
    const [doc, setDoc] = useState(props.first);
    const [version, setVersion] = useState(1);
    const apply = (next: DocInfo) => {
      setDoc(next);
      setVersion((v) => v + 1);
    };
    return <RecipientsPage info={doc} version={version} applyInfo={apply} notice={(t) => props.notices?.push(t)} />;
  }

  it('asks the rows of a new order as the core answers it, before drawing the answer, and asks them once', async () => {
    const asked: number[] = [];
    const shell = installShell({
      view_set: (a: { spec: ViewSpec }) => info({ view: a.spec, viewGen: 2 }),
      view_rows: (a: { gen?: number }) => {
        asked.push(a.gen ?? 0);
        return a.gen === 2 ? [...rows].reverse() : rows;
      },
    });
    // what the core had been asked when the page received the answer to draw
    const atAnswer: number[][] = [];
    function Page() {
      const [doc, setDoc] = useState(info());
      const [version, setVersion] = useState(1);
      const apply = (next: DocInfo) => {
        atAnswer.push([...asked]);
        setDoc(next);
        setVersion((v) => v + 1);
      };
      return <RecipientsPage info={doc} version={version} applyInfo={apply} notice={() => {}} />;
    }
    render(<Page />);
    await screen.findByText('r1@x.fr');
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    await vi.waitFor(() => expect(document.querySelector('.grid-row[data-index="0"]')?.getAttribute('data-id')).toBe('3'));
    expect(atAnswer).toEqual([[0, 2]]);
    expect(asked).toEqual([0, 2]);
    expect(shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'view_rows').map((c) => c[1].args)).toEqual([
      { offset: 0, limit: 100, gen: 0 },
      { offset: 0, limit: 100, gen: 2 },
    ]);
  });

  it('fetches the newer state when the core refuses a page of a view that moved without a reply the page saw', async () => {
    // the core's view moved on (stamp 2) by a change whose answer never reached the page
    const shell = installShell({
      view_rows: (a: { gen?: number }) => {
        if (a.gen !== 2) throw { message: 'La liste affichée a changé', kind: 'view-moved' };
        return rows;
      },
      doc_info: () => info({ viewGen: 2 }),
    });
    const notices: string[] = [];
    render(<LivePage first={info({ viewGen: 1 })} notices={notices} />);
    expect(await screen.findByText('r1@x.fr')).toBeTruthy();
    expect(shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'doc_info').length).toBe(1);
    expect(notices).toEqual([]);
  });

  it('keeps the view shown when a view change fails, says why, and sends the next change', async () => {
    let fails = true;
    const shell = installShell({
      view_rows: rows,
      view_set: (a: { spec: ViewSpec }) => {
        if (fails) throw new Error('Erreur du fichier de campagne : disque plein');
        return info({ view: a.spec, viewLen: 2 });
      },
    });
    const notices: string[] = [];
    render(<LivePage first={info()} notices={notices} />);
    await screen.findByText('r1@x.fr');
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    await vi.waitFor(() => expect(notices).toContain('Erreur du fichier de campagne : disque plein'));
    expect(screen.getByRole('grid').getAttribute('aria-rowcount')).toBe('3');
    expect(screen.getByText('Nom', { selector: '.gh-label' }).closest('[role="columnheader"]')?.getAttribute('aria-sort')).toBeNull();
    fails = false;
    fireEvent.click(screen.getByText('Nom', { selector: '.gh-label' }));
    await vi.waitFor(() => expect(screen.getByRole('grid').getAttribute('aria-rowcount')).toBe('2'));
    const sets = shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'view_set');
    expect(sets.map((c) => c[1].args.spec.sortBy)).toEqual(['c3', 'c3']);

    // a refused search: the pane goes back to the criteria of the view kept, and says its count, not that a search runs
    fails = true;
    fireEvent.click(screen.getByText('Rechercher', { selector: '.tb-btn span' }));
    fireEvent.change(screen.getByPlaceholderText('texte, adresse, nom…'), { target: { value: 'zz' } });
    await vi.waitFor(() => expect(notices.filter((n) => n.includes('disque plein')).length).toBe(2));
    await vi.waitFor(() => expect(document.querySelector('.sp-count')?.textContent).toBe('Aucun critère'));
    expect((screen.getByPlaceholderText('texte, adresse, nom…') as HTMLInputElement).value).toBe('');
    expect(document.querySelector('.rp-count')).toBeNull();
  });
});
