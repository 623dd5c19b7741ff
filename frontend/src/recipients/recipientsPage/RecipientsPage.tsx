// Step 1 of the workspace: the list of recipients of the open campaign, its toolbar and menus, the
// bar of active filters, the virtual grid and the search pane. Every change is a sub-command; the
// page shows what the returned document information says and keeps no rows of its own.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { columnWidth, docInfo, errorText, redo, rowAdd, rowsDelete, rowsDuplicate, rowsHighlight, rowUpdate, undo, viewRows, viewSet } from '../../bridge';
import { viewSpecDefaults, type DocInfo, type Field, type Finder, type Target, type ViewSpec } from '../../bridge/generated';
import { formatNumber, pluralText, uiText } from '../../text';
import { confirmDanger } from '../../ui/dialogs';
import { cleanList } from '../cleanList';
import { finderActive, finderToSend } from '../finder';
import { markSent, nextConsent, setConsent, type MarkServices } from '../marks';
import { PopupMenu, type MenuItem } from '../PopupMenu';
import { RecipientsGrid, type GridCommand } from '../RecipientsGrid';
import { selectedCount, selectionTarget } from '../rows';
import { SearchPane } from '../SearchPane';
import { highlightName as nameOf } from '../states';
import { EarlyPages, PAGE_SIZE } from '../paging';
import { pageBanners, toolDialogs, type ToolContext, type ToolDialogKey, type ToolScope } from '../tools';
import { startTypeAhead, stopTypeAhead } from '../typeahead';
import { EmptyList } from './EmptyList';
import { FilterBar } from './FilterBar';
import { pageMenus } from './menus';
import { initialPage, reducePage } from './pageState';
import { RecipientsToolbar } from './RecipientsToolbar';
import '../recipients.css';

export type AccountListKind = 'unsub' | 'bounce';

export interface RecipientsPageProps {
  info: DocInfo;
  version: number;
  applyInfo(info: DocInfo): void;
  notice(text: string, long?: boolean): void;
  /** Given only when the account's lists are reachable. */
  addToAccountList?: (kind: AccountListKind, add: boolean, domains: boolean, target: Target) => void;
  /** The shell's fix dispatcher ("typos" opens the typo correction, "invalid" shows the invalid addresses). */
  fix?: (key: string) => void;
  /** Checks the list against the account's lists again (after an import). */
  listsChanged?: () => void;
}

/** The view that a header click asks for: ascending, then descending, then unsorted. */
export function nextSort(view: Pick<ViewSpec, 'sortBy' | 'sortAsc'>, key: string): Partial<ViewSpec> {
  if (view.sortBy === key) return view.sortAsc !== false ? { sortAsc: false } : { sortBy: null, sortAsc: true };
  return { sortBy: key, sortAsc: true };
}

/** The view with every key present: those left out (or null) at the value the core gives them. */
function fullView(v: ViewSpec | undefined): ViewSpec {
  const out: Record<string, unknown> = { ...viewSpecDefaults };
  for (const [k, x] of Object.entries(v ?? {})) if (x !== undefined && x !== null && k in out) out[k] = x;
  return out as Required<ViewSpec>;
}

/** What of a view decides which rows it holds: all but its order. */
const rowsKept = (v: ViewSpec) => JSON.stringify({ ...v, sortBy: null, sortAsc: true });

export function RecipientsPage(props: RecipientsPageProps) {
  const { info, version } = props;
  const cb = useRef(props);
  cb.current = props;
  const infoRef = useRef(info);
  infoRef.current = info;
  const [state, dispatch] = useReducer(reducePage, info.view?.finder, (finder: Finder | null | undefined) => initialPage(finderActive(finder)));
  const { selection, menu, pane, paneFocus, dialog, focusRequest } = state;
  const lastIndex = useRef<number | null>(null);

  const view = fullView(info.view);
  const total = info.counts?.total ?? 0;
  const viewLen = info.viewLen ?? 0;
  const count = selectedCount(selection, viewLen);
  const nothing = count === 0;
  const hlName = useCallback((code: number) => nameOf(code, infoRef.current.highlightLabels), []);

  const apply = (next: DocInfo) => cb.current.applyInfo(next);
  // The rows target of the selection, tied to the view shown now: the core refuses it once the view moved.
  const target = () => selectionTarget(selection, infoRef.current.viewGen);
  const notice = (text: string, long = false) => cb.current.notice(text, long);
  const fail = (e: unknown) => notice(errorText(e));
  const marks: MarkServices = { applyInfo: apply, notice };
  const has = (key: ToolDialogKey) => toolDialogs.has(key);
  const open = (key: ToolDialogKey) => {
    if (has(key)) dispatch({ type: 'dialogOpened', key });
  };

  // ---- actions

  const addRow = async () => {
    startTypeAhead();
    try {
      const r = await rowAdd();
      apply(r.info);
      const ids: number[] = Array.isArray(r.ids) ? r.ids.map(Number) : [];
      const shown = r.index === null || r.index === undefined || ids.length === 0;
      dispatch({ type: 'rowsMade', ids, focus: shown ? null : { index: Number(r.index), id: ids[0], edit: true, nonce: Date.now() } });
      if (shown) stopTypeAhead();
    } catch (e) {
      stopTypeAhead();
      fail(e);
    }
  };

  const deleteSelection = async () => {
    if (nothing) return;
    const n = count;
    if (n > 1) {
      const ok = await confirmDanger(
        uiText('Supprimer des destinataires'),
        uiText('Supprimer {n} destinataires de la liste ? Annuler (Ctrl+Z) les remet dans la liste.', { n: formatNumber(n) }),
        uiText('Supprimer'),
      );
      if (!ok) return;
    }
    try {
      apply(await rowsDelete(target()));
      notice(pluralText(n, '{n} destinataire supprimé.', '{n} destinataires supprimés.'));
      dispatch({ type: 'selectionCleared' });
    } catch (e) {
      fail(e);
    }
  };

  const duplicate = async () => {
    if (nothing) return;
    try {
      const r = await rowsDuplicate(target());
      apply(r.info);
      const ids: number[] = Array.isArray(r.ids) ? r.ids.map(Number) : [];
      const focus = r.index !== null && r.index !== undefined && ids.length > 0;
      dispatch({ type: 'rowsMade', ids, focus: focus ? { index: Number(r.index), id: ids[0], edit: false, nonce: Date.now() } : null });
      notice(pluralText(ids.length, '{n} destinataire dupliqué en fin de liste.', '{n} destinataires dupliqués en fin de liste.'));
    } catch (e) {
      fail(e);
    }
  };

  const highlight = async (code: number | null) => {
    if (nothing) return;
    try {
      apply(await rowsHighlight(target(), code));
    } catch (e) {
      fail(e);
    }
  };

  const selectAll = () => dispatch({ type: 'allSelected' });

  // View changes (finder, sort, filters): one view_set in flight. Changes made meanwhile are merged
  // onto the view last asked for and go as one after it, so no answer to an older view can come
  // after a newer one, and a sort clicked while a search runs keeps the text typed since.
  const viewFlight = useRef<{ busy: Promise<void> | null; asked: ViewSpec | null; next: ViewSpec | null }>({ busy: null, asked: null, next: null });
  // While a view change is on its way the counts shown are those of the view before it: they say so.
  const [viewPending, setViewPending] = useState(false);
  // The pane's criteria changed and not yet sent (its delay): the view's count is not theirs either.
  const [paneAhead, setPaneAhead] = useState(false);
  const [refusals, setRefusals] = useState(0);
  // The rows the grid shows, asked of each new view the moment the core answers it: the core reads
  // them while the page draws the answer, instead of after.
  const early = useRef(new EarlyPages());
  const countPending = viewPending || (pane && paneAhead);
  // Whether a change on its way may change which rows the view holds: a new order alone does not
  // bring up the bar of filters (the list would jump down and back up at each header click).
  const [filtersPending, setFiltersPending] = useState(false);
  const requestView = useCallback((change: (wanted: ViewSpec) => Partial<ViewSpec>): Promise<void> => {
    dispatch({ type: 'selectionCleared' });
    setViewPending(true);
    const q = viewFlight.current;
    const wanted = q.next ?? (q.busy && q.asked ? q.asked : fullView(infoRef.current.view));
    q.next = { ...wanted, ...change(wanted) };
    if (rowsKept(q.next) !== rowsKept(fullView(infoRef.current.view))) setFiltersPending(true);
    if (q.busy) return q.busy;
    const pump = async () => {
      while (q.next) {
        const spec = q.next;
        q.next = null;
        q.asked = spec;
        try {
          const next = await viewSet(spec);
          const gen = next.viewGen ?? 0;
          early.current.ask(next, next.viewLen ?? 0, (p) => viewRows(p * PAGE_SIZE, PAGE_SIZE, gen));
          // a selection made while this view was on its way was made on the rows of the one before
          dispatch({ type: 'selectionCleared' });
          cb.current.applyInfo(next);
        } catch (e) {
          cb.current.notice(errorText(e));
          setRefusals((n) => n + 1);
        }
      }
      q.busy = null;
      q.asked = null;
      setViewPending(false);
      setFiltersPending(false);
    };
    q.busy = pump();
    return q.busy;
  }, []);

  // A read refused because the view moved: the newer state is fetched, unless a newer one came meanwhile.
  const resyncing = useRef<number | null>(null);
  const versionRef = useRef(version);
  versionRef.current = version;
  const resync = useCallback(() => {
    const asked = versionRef.current;
    if (resyncing.current === asked) return;
    resyncing.current = asked;
    docInfo()
      .then((next) => {
        if (versionRef.current === asked) cb.current.applyInfo(next);
      })
      .catch((e: unknown) => cb.current.notice(errorText(e)));
  }, []);

  const changeView = (change: Partial<ViewSpec>) => requestView(() => change);

  const setFinder = useCallback((finder: Finder | null) => void requestView(() => ({ search: '', finder: finderToSend(finder) })), [requestView]);

  const undoRedo = async (which: 'undo' | 'redo') => {
    try {
      const r = await (which === 'undo' ? undo() : redo());
      if (!r || !r.label) return;
      dispatch({ type: 'selectionCleared' });
      apply(r.info);
      const label = uiText(String(r.label));
      notice(which === 'undo' ? uiText('Annulé : {label}.', { label }) : uiText('Rétabli : {label}.', { label }));
    } catch (e) {
      fail(e);
    }
  };

  const edit = async (id: number, field: Field, value: string) => {
    apply(await rowUpdate(id, field, value));
  };

  const width = async (id: number, w: number) => {
    try {
      apply(await columnWidth(id, w));
    } catch (e) {
      fail(e);
    }
  };

  const openPane = () => dispatch({ type: 'paneOpened' });

  const openPreview = () => open('preview');

  const clean = async (state: string) => {
    if (await cleanList(state, infoRef.current, marks)) dispatch({ type: 'selectionCleared' });
  };

  const accountList = (kind: AccountListKind, add: boolean, domains: boolean) => () =>
    cb.current.addToAccountList?.(kind, add, domains, target());

  // ---- shortcuts of the page

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.backdrop')) return;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      const el = document.activeElement as HTMLElement | null;
      const typing = !!el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName));
      if (mod && k === 'f') openPane();
      else if (mod && k === 'i') open('import');
      else if (mod && k === 'p') openPreview();
      else if (mod && !e.shiftKey && k === 'z' && !typing) void undoRedo('undo');
      else if (mod && ((e.shiftKey && k === 'z') || k === 'y') && !typing) void undoRedo('redo');
      else if (e.key === 'F2' && (infoRef.current.counts?.total ?? 0) === 0) void addRow();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // ---- menus

  const menus = pageMenus({
    info,
    nothing,
    count,
    total,
    viewLen,
    target,
    marks,
    hasAccountLists: !!props.addToAccountList,
    hlName,
    has,
    open,
    fix: props.fix,
    addRow,
    deleteSelection,
    duplicate,
    undoRedo,
    highlight,
    changeView,
    clean,
    accountList,
    openPane,
    openPreview,
    selectAll,
    notice,
  });

  const dropDown = (button: HTMLElement, items: MenuItem[]) => {
    const r = button.getBoundingClientRect();
    dispatch({ type: 'menuOpened', menu: { items, x: r.left, y: r.bottom + 2 } });
  };

  // ---- the tool dialogs

  const scope: ToolScope = {
    selection: nothing ? null : { target: target(), count },
    view: view.search !== '' || view.state || view.highlight || finderActive(view.finder) ? viewLen : null,
    viewGen: info.viewGen,
    total,
  };
  const toolContext = (key: ToolDialogKey): ToolContext => ({
    info,
    scope,
    applyInfo: apply,
    setFinder: (f) => {
      if (finderActive(f)) openPane();
      setFinder(f);
    },
    rowIndex: lastIndex.current ?? 0,
    close: () => dispatch({ type: 'dialogClosed', key }),
    open: (next) => dispatch({ type: 'dialogOpened', key: next }),
    fix: (fixKey) => cb.current.fix?.(fixKey),
    listsChanged: () => cb.current.listsChanged?.(),
  });
  const dialogView = dialog ? toolDialogs.get(dialog)?.(toolContext(dialog)) : null;

  // ---- layout

  const filterBar = (viewPending && filtersPending) || (pane && paneAhead) || finderActive(view.finder) || view.search !== '' || view.state || view.highlight;
  const banner = pageBanners.listSource ? pageBanners.listSource({ info, applyInfo: apply, open }) : null;

  return (
    <div className="recipients-page">
      <RecipientsToolbar
        info={info}
        total={total}
        nothing={nothing}
        count={count}
        pane={pane}
        menus={menus}
        has={has}
        open={open}
        undoRedo={undoRedo}
        dropDown={dropDown}
        onOpenPane={openPane}
        onClosePane={() => dispatch({ type: 'paneClosed' })}
      />
      {filterBar && <FilterBar view={view} viewLen={viewLen} total={total} hlName={hlName} setFinder={setFinder} changeView={changeView} pending={countPending} />}
      {banner}
      {total === 0 ? (
        <EmptyList canImport={has('import')} onImport={() => open('import')} onAdd={() => void addRow()} />
      ) : (
        <div className="rp-main">
          {viewLen === 0 && (
            <div className="rp-no-match muted" role="status">
              {uiText('Aucun destinataire ne correspond à la recherche ou aux filtres.')}
            </div>
          )}
          <RecipientsGrid
            columns={info.columns ?? []}
            viewLen={viewLen}
            version={version}
            viewGen={info.viewGen ?? 0}
            sortBy={view.sortBy ?? null}
            sortAsc={view.sortAsc !== false}
            selection={selection}
            focusRequest={focusRequest}
            onSelection={(next) => dispatch({ type: 'selected', selection: next })}
            onSort={(key) => void requestView((wanted) => nextSort(wanted, key))}
            onEdit={edit}
            onWidth={(id, w) => void width(id, w)}
            onContextMenu={(x, y, index) => {
              if (index !== null) lastIndex.current = index;
              dispatch({ type: 'menuOpened', menu: { items: index === null ? menus.emptyMenu() : menus.rowMenu(), x, y } });
            }}
            onRowFocused={(index) => {
              lastIndex.current = index;
            }}
            onConsent={(id, current) => void setConsent(marks, { kind: 'ids', ids: [id] }, 1, nextConsent(current))}
            onSent={(id, sent) => void markSent(marks, { kind: 'ids', ids: [id] }, 1, sent)}
            onCommand={(c: GridCommand) => {
              if (c === 'add') void addRow();
              else if (c === 'delete') void deleteSelection();
              else if (c === 'duplicate') void duplicate();
              else selectAll();
            }}
            onError={(t) => notice(t)}
            onViewMoved={resync}
            early={{ pages: early.current, answer: info }}
          />
          {pane && (
            <SearchPane
              columns={info.columns ?? []}
              finder={view.finder ?? null}
              viewLen={viewLen}
              total={total}
              highlightName={hlName}
              onFinder={setFinder}
              onSelectAll={selectAll}
              onClose={() => dispatch({ type: 'paneClosed' })}
              focus={paneFocus}
              pending={viewPending}
              onWaiting={setPaneAhead}
              refusals={refusals}
            />
          )}
        </div>
      )}
      {menu && <PopupMenu items={menu.items} x={menu.x} y={menu.y} onClose={() => dispatch({ type: 'menuOpened', menu: null })} />}
      {dialogView}
    </div>
  );
}
