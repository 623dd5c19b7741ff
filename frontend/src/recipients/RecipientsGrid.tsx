// The virtual table of the recipients: it draws only the rows near the visible area and loads their
// content from the core in pages of 100. It owns no list data: every change goes to the page.
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  ArrowDown,
  ArrowUp,
  Ban,
  CalendarClock,
  Copy,
  Eye,
  EyeOff,
  MailCheck,
  MailX,
  Send,
  ShieldOff,
  TriangleAlert,
  UserX,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import { errorText, viewIds, viewMoved, viewRows } from '../bridge';
import type { Column, Field } from '../bridge/generated';
import { formatDateTime, parseServerDate } from '../dates';
import { currentLocale, uiText } from '../text';
import {
  ASSUMED_VIEWPORT,
  columnWindow,
  HEADER_HEIGHT,
  OVERSCAN,
  PAGE_SIZE,
  PageCache,
  pagesOf,
  PendingValues,
  ROW_HEIGHT,
  rowWindow,
  scrollFor,
  type CellKey,
  type EarlyPages,
} from './paging';
import { selectOnly, type GridRow, type Selection } from './rows';
import { highlightColour, stateLabel } from './states';
import { drainTypeAhead, stopTypeAhead, type Move } from './typeahead';

export const NUMBER_WIDTH = 54;
export const MARK_WIDTH = 28;
export const EMAIL_WIDTH = 260;
export const COLUMN_WIDTH = 150;
export const MIN_COLUMN_WIDTH = 40;
export const FIXED_WIDTH = NUMBER_WIDTH + 4 * MARK_WIDTH + EMAIL_WIDTH;

export interface FocusRequest {
  index: number;
  id: number;
  edit: boolean;
  nonce: number;
}

export type GridCommand = 'add' | 'delete' | 'duplicate' | 'selectAll';

export interface GridProps {
  columns: Column[];
  viewLen: number;
  version: number;
  /** The core's stamp of the view shown: pages and ranges are asked of that view only. */
  viewGen: number;
  sortBy: string | null;
  sortAsc: boolean;
  selection: Selection;
  focusRequest: FocusRequest | null;
  onSelection(s: Selection): void;
  onSort(key: string): void;
  onEdit(id: number, field: Field, value: string): Promise<void>;
  onWidth(id: number, width: number): void;
  onContextMenu(x: number, y: number, index: number | null): void;
  onRowFocused(index: number): void;
  onConsent(id: number, consent: boolean | null): void;
  onSent(id: number, sent: boolean): void;
  onCommand(cmd: GridCommand): void;
  onError(text: string): void;
  /** The core refused a read because its view moved on: the page fetches the newer state. */
  onViewMoved(): void;
  /** Pages of the view shown asked before it was drawn, with the answer (document information) they belong to. */
  early?: { pages: EarlyPages; answer: object };
}

interface Editor {
  serial: number;
  id: number;
  index: number;
  key: CellKey;
  value: string;
}

const STATE_ICONS: Record<string, { icon: ReactNode; tone: string }> = {
  ok: { icon: <MailCheck size={15} />, tone: 'ico-ok' },
  duplicate: { icon: <Copy size={15} />, tone: 'ico-warn' },
  invalid: { icon: <TriangleAlert size={15} />, tone: 'ico-ko' },
  unsubscribed: { icon: <UserX size={15} />, tone: 'ico-dim' },
  bounced: { icon: <MailX size={15} />, tone: 'ico-ko' },
  redlist: { icon: <Ban size={15} />, tone: 'ico-ko' },
  filtered: { icon: <ShieldOff size={15} />, tone: 'ico-warn' },
};

// The markers' icons, made once: a row drawn again with the same marker hands React the same
// element, which it leaves as it is.
const SENT_ICON = <Send size={14} className="ico-ok" />;
const PLANNED_ICON = <CalendarClock size={14} className="ico-dim" />;
const CONSENT_ICONS = { yes: <Eye size={14} className="ico-ok" />, no: <EyeOff size={14} className="ico-ko" />, unknown: <span className="grid-dot" /> };

/** Tooltip lines and icon of a row's sent marker. */
export function sentMarker(row: Pick<GridRow, 'sentAt' | 'sentMarkedAt'>, now = Date.now()): { icon: ReactNode; lines: string[] } {
  if (!row.sentAt) return { icon: null, lines: [uiText('Pas encore envoyé'), uiText('Double-cliquez pour marquer comme envoyé')] };
  const when = parseServerDate(row.sentAt);
  const again = uiText('Double-cliquez pour marquer comme non envoyé');
  const plane = SENT_ICON;
  if (!when) return { icon: plane, lines: [uiText('Envoyé (ancienne version)'), again] };
  const text = formatDateTime(when, 'medium');
  if (when.getTime() > now) {
    return { icon: PLANNED_ICON, lines: [uiText('Envoi planifié pour le {when}', { when: text }), again] };
  }
  if (row.sentMarkedAt && row.sentMarkedAt === row.sentAt) {
    return { icon: plane, lines: [uiText('Marqué comme envoyé le {when}', { when: text }), again] };
  }
  return { icon: plane, lines: [uiText('Envoyé le {when}', { when: text }), again] };
}

function consentMarker(consent: boolean | null | undefined): { icon: ReactNode; title: string } {
  if (consent === true) return { icon: CONSENT_ICONS.yes, title: uiText('Consentement au suivi des ouvertures : oui') };
  if (consent === false) {
    return { icon: CONSENT_ICONS.no, title: uiText('Consentement au suivi des ouvertures : non (ouvertures non mesurées)') };
  }
  return {
    icon: CONSENT_ICONS.unknown,
    title: uiText('Consentement au suivi des ouvertures : inconnu (choix fait sur la page de consentement, à défaut pas de mesure)'),
  };
}

/** What a drawn row shows besides its own record: the row is drawn again when one of them changed. */
type RowLook = [index: number, top: number, selected: boolean, focused: boolean, cells: string, locale: string];

const sameLook = (a: RowLook, b: RowLook) => a.every((x, i) => x === b[i]);

function fieldOf(key: CellKey): Field {
  return key === 'email' ? { kind: 'email' } : { kind: 'column', id: key };
}

export function RecipientsGrid(props: GridProps) {
  const { columns, viewLen, version, selection, focusRequest } = props;
  const cb = useRef(props);
  cb.current = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(ASSUMED_VIEWPORT);
  const viewportRef = useRef(ASSUMED_VIEWPORT);
  viewportRef.current = viewport;
  // The visible width (null until measured) and the horizontal scroll: which columns rows draw.
  const [viewWidth, setViewWidth] = useState<number | null>(null);
  const [scrollLeft, setScrollLeft] = useState(0);
  const [focused, setFocused] = useState<number | null>(null);
  // Each row's element as last drawn, with what it showed: a render that changes nothing of a row
  // (a new answer of the core over the same rows, a selection elsewhere) hands React the same
  // element, which it does not draw again. Handlers inside read the grid's state through refs.
  const drawnRows = useRef(new WeakMap<GridRow, { look: RowLook; element: ReactElement }>()).current;
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const focusedRef = useRef<number | null>(null);
  focusedRef.current = focused;
  const [widths, setWidths] = useState<Record<number, number>>({});
  const cache = useRef(new PageCache()).current;
  const pending = useRef(new PendingValues()).current;
  const chain = useRef<Promise<void>>(Promise.resolve());
  const editorRef = useRef<Editor | null>(null);
  const [editor, setEditorState] = useState<Editor | null>(null);
  const committed = useRef(-1);
  const serial = useRef(0);

  const setEditor = (e: Editor | null) => {
    editorRef.current = e;
    setEditorState(e);
  };

  const colWidth = useCallback((c: Column) => widths[c.id] ?? c.width ?? COLUMN_WIDTH, [widths]);
  const totalWidth = FIXED_WIDTH + columns.reduce((s, c) => s + colWidth(c), 0);
  const shown = columnWindow(columns.map(colWidth), scrollLeft, viewWidth, FIXED_WIDTH);
  // The columns a row draws and their widths, as one value: a new answer of the core brings equal
  // columns in a new list, which must not draw every row again.
  const cellsLook = `${columns.map((c) => `${c.id}:${colWidth(c)}`).join(',')}|${shown.first}-${shown.end}`;
  const columnIds = useMemo(() => columns.map((c) => c.id), [columns]);
  const columnIdsRef = useRef(columnIds);
  columnIdsRef.current = columnIds;
  // The header's arrow tells the order of the rows drawn: while an older version's rows are still
  // on screen, theirs.
  const drawnSort = useRef({ sortBy: props.sortBy, sortAsc: props.sortAsc });
  if (viewLen === 0 || (cache.version === version && !cache.showsPrevious())) drawnSort.current = { sortBy: props.sortBy, sortAsc: props.sortAsc };
  const { sortBy, sortAsc } = drawnSort.current;

  const virtualizer = useVirtualizer({
    count: viewLen,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    scrollMargin: HEADER_HEIGHT,
    initialRect: { width: 800, height: ASSUMED_VIEWPORT },
  });

  // The viewport's height follows the scrolling element's size.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      setViewport(el.clientHeight || ASSUMED_VIEWPORT);
      setViewWidth(el.clientWidth || null);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Pages of the window, asked once per version while in flight.
  const win = rowWindow(scrollTop, viewport, viewLen);
  // The pages asked since the version changed, shown on the element for whoever inspects the page.
  const asked = useRef<number[]>([]);
  useEffect(() => {
    if (cache.sync(version)) asked.current = [];
    const early = props.early;
    if (early) early.pages.shown = pagesOf(win);
    const claimed = cache.claim(win);
    if (claimed.length > 0) {
      asked.current.push(...claimed);
      redraw();
    }
    // Each page is asked of the view this version shows: a page of another view is refused by the
    // core, never drawn under this view's rows and counts.
    const gen = props.viewGen;
    for (const p of claimed) {
      const generation = cache.generation;
      (early?.pages.take(early.answer, p) ?? viewRows(p * PAGE_SIZE, PAGE_SIZE, gen))
        .then((rows) => {
          const list = rows;
          if (!cache.arrive(generation, p, list)) return;
          pending.confirm(list, generation, columnIdsRef.current);
          redraw();
        })
        .catch((e: unknown) => {
          cache.fail(generation, p);
          if (viewMoved(e)) cb.current.onViewMoved();
          else cb.current.onError(errorText(e));
          redraw();
        });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed on the version and the window; the rest is read through refs
  }, [version, win.first, win.end]);

  const scrollIntoView = (index: number) => {
    const el = scroller.current;
    if (!el) return;
    const top = scrollFor(index, el.scrollTop, viewportRef.current);
    if (top !== null) {
      el.scrollTop = top;
      setScrollTop(el.scrollTop);
    }
  };

  const rowAt = (index: number): GridRow | undefined => cache.row(index);

  const cellValue = (row: GridRow | undefined, id: number, key: CellKey): string | undefined => {
    const p = pending.get(id, key);
    if (p !== undefined) return p;
    if (!row) return key === 'email' ? '' : undefined;
    if (key === 'email') return row.email;
    const i = columnIdsRef.current.indexOf(key);
    return i >= 0 ? (row.values[i] ?? '') : undefined;
  };

  const openEditor = (id: number, index: number, key: CellKey, value: string) => {
    serial.current += 1;
    setEditor({ serial: serial.current, id, index, key, value });
  };

  // Focus requests of the page: bring the row into view, focus it, maybe open its address editor.
  useEffect(() => {
    if (!focusRequest) return;
    scrollIntoView(focusRequest.index);
    setFocused(focusRequest.index);
    if (focusRequest.edit) openEditor(focusRequest.id, focusRequest.index, 'email', '');
    // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed on the request's nonce: a new request, not a new object, moves the focus
  }, [focusRequest?.nonce]);

  const focusGrid = () => scroller.current?.focus({ preventScroll: true });

  const moveTo = (target: number) => {
    const len = cb.current.viewLen;
    if (len === 0) return;
    const index = Math.max(0, Math.min(len - 1, target));
    setFocused(index);
    cb.current.onRowFocused(index);
    scrollIntoView(index);
    const row = cache.loaded(index) ?? cache.row(index);
    if (row) cb.current.onSelection(selectOnly([row.id]));
    else
      viewIds(index, 1, cb.current.viewGen)
        .then((ids) => Array.isArray(ids) && ids.length > 0 && cb.current.onSelection(selectOnly([Number(ids[0])])))
        .catch(() => {});
  };

  // `only`: the editor the event came from; an event of an editor already replaced does nothing.
  const commit = (move: Move | null, value?: string, only?: number) => {
    const ed = editorRef.current;
    if (!ed || committed.current === ed.serial || (only !== undefined && only !== ed.serial)) return;
    committed.current = ed.serial;
    const text = value ?? ed.value;
    const row = rowAt(ed.index);
    const current = cellValue(row && row.id === ed.id ? row : undefined, ed.id, ed.key);
    if (text !== current) {
      const { id, key } = ed;
      pending.set(id, key, text);
      const generationNow = () => cache.generation;
      chain.current = chain.current.then(() =>
        cb.current
          .onEdit(id, fieldOf(key), text)
          .then(() => pending.settle(id, key, text, generationNow()))
          .catch((e: unknown) => {
            pending.drop(id, key);
            cb.current.onError(errorText(e));
            redraw();
          }),
      );
    }
    const cells: CellKey[] = ['email', ...columnIdsRef.current];
    const at = cells.indexOf(ed.key);
    const nextKey = move === 'next' ? cells[at + 1] : move === 'prev' && at > 0 ? cells[at - 1] : undefined;
    if (nextKey !== undefined) {
      const r = rowAt(ed.index);
      openEditor(ed.id, ed.index, nextKey, cellValue(r && r.id === ed.id ? r : undefined, ed.id, nextKey) ?? '');
      return;
    }
    stopTypeAhead();
    setEditor(null);
    if (move === 'down' && ed.index + 1 < cb.current.viewLen) moveTo(ed.index + 1);
    focusGrid();
  };

  const cancelEditor = () => {
    const ed = editorRef.current;
    if (ed) committed.current = ed.serial;
    stopTypeAhead();
    setEditor(null);
    focusGrid();
  };

  // Drains the keys typed before this editor opened.
  const onEditorFocus = (input: HTMLInputElement) => {
    const ed = editorRef.current;
    if (!ed) return;
    const { text, move } = drainTypeAhead();
    const value = ed.value + text;
    if (move) {
      commit(move, value);
      return;
    }
    if (text) {
      setEditor({ ...ed, value });
      requestAnimationFrame(() => input.setSelectionRange(value.length, value.length));
    }
  };

  // ---- mouse selection

  const onRowMouseDown = (e: ReactMouseEvent, index: number, row: GridRow | undefined) => {
    if ((e.target as HTMLElement).closest('.grid-editor')) {
      cb.current.onRowFocused(index);
      return;
    }
    const mod = e.ctrlKey || e.metaKey;
    if (e.shiftKey || mod) e.preventDefault();
    const selection = selectionRef.current;
    if (e.button === 2) {
      cb.current.onRowFocused(index);
      const isSelected = selection.all || (row !== undefined && selection.ids.has(row.id));
      if (!isSelected && row) {
        setFocused(index);
        cb.current.onSelection(selectOnly([row.id]));
      }
      return;
    }
    if (e.button !== 0) return;
    cb.current.onRowFocused(index);
    const from = focusedRef.current;
    if (e.shiftKey && from !== null) {
      const lo = Math.min(from, index);
      const hi = Math.max(from, index);
      const base = mod && !selection.all ? selection.ids : null;
      viewIds(lo, hi - lo + 1, cb.current.viewGen)
        .then((ids) => {
          const next = new Set<number>(base ?? []);
          for (const id of Array.isArray(ids) ? ids : []) next.add(Number(id));
          cb.current.onSelection({ all: false, ids: next });
        })
        .catch((err: unknown) => (viewMoved(err) ? cb.current.onViewMoved() : cb.current.onError(errorText(err))));
      return;
    }
    setFocused(index);
    if (!row) return;
    if (mod) {
      const next = new Set<number>(selection.all ? [] : selection.ids);
      if (next.has(row.id)) next.delete(row.id);
      else next.add(row.id);
      cb.current.onSelection({ all: false, ids: next });
    } else cb.current.onSelection(selectOnly([row.id]));
  };

  // ---- keyboard

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (editorRef.current || (e.target as HTMLElement).closest('.grid-editor')) return;
    const mod = e.ctrlKey || e.metaKey;
    const page = Math.floor(viewportRef.current / ROW_HEIGHT);
    const f = focusedRef.current;
    let handled = true;
    if (mod && e.key.toLowerCase() === 'a') cb.current.onCommand('selectAll');
    else if (e.key === 'Delete' || e.key === 'Backspace') cb.current.onCommand('delete');
    else if (e.key === 'F2') cb.current.onCommand('add');
    else if (e.key === 'F4') cb.current.onCommand('duplicate');
    else if (e.key === 'Enter') {
      if (f !== null) {
        const row = rowAt(f);
        if (row) openEditor(row.id, f, 'email', cellValue(row, row.id, 'email') ?? '');
      }
    } else if (e.key === 'ArrowDown') moveTo(f === null ? 0 : f + 1);
    else if (e.key === 'ArrowUp') moveTo(f === null ? 0 : f - 1);
    else if (e.key === 'PageDown') moveTo((f ?? 0) + page - 1);
    else if (e.key === 'PageUp') moveTo((f ?? 0) - page + 1);
    else if (e.key === 'Home') moveTo(0);
    else if (e.key === 'End') moveTo(cb.current.viewLen - 1);
    else handled = false;
    if (handled) e.preventDefault();
  };

  // ---- column resizing

  const startResize = (e: ReactMouseEvent, c: Column) => {
    e.preventDefault();
    e.stopPropagation();
    const x0 = e.clientX;
    const w0 = colWidth(c);
    let last = w0;
    const move = (m: MouseEvent) => {
      last = Math.max(MIN_COLUMN_WIDTH, w0 + m.clientX - x0);
      setWidths((w) => ({ ...w, [c.id]: last }));
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (last !== w0) cb.current.onWidth(c.id, Math.round(last));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  // ---- drawing

  const header = (key: string, content: ReactNode, width: number, title: string, className = '') => (
    <div
      className={`gh-cell ${className}`}
      style={{ width }}
      title={title}
      role="columnheader"
      aria-sort={sortBy === key ? (sortAsc ? 'ascending' : 'descending') : undefined}
      data-sort={key}
      onClick={() => cb.current.onSort(key)}
    >
      {content}
      {sortBy === key && (sortAsc ? <ArrowUp size={12} className="gh-arrow" /> : <ArrowDown size={12} className="gh-arrow" />)}
    </div>
  );

  const editorCell = (ed: Editor) => (
    <input
      key={ed.serial}
      className="grid-editor"
      autoFocus
      spellCheck={false}
      value={ed.value}
      onMouseDown={(e) => e.stopPropagation()}
      onFocus={(e) => onEditorFocus(e.currentTarget)}
      onChange={(e) => {
        const cur = editorRef.current;
        if (cur) setEditor({ ...cur, value: e.target.value });
      }}
      onBlur={() => commit(null, undefined, ed.serial)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          commit('down', undefined, ed.serial);
        } else if (e.key === 'Tab') {
          e.preventDefault();
          commit(e.shiftKey ? 'prev' : 'next', undefined, ed.serial);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          cancelEditor();
        }
      }}
    />
  );

  const drawRow = (index: number, start: number) => {
    let row = rowAt(index);
    const ed = editor && editor.index === index ? editor : null;
    if (!row && ed) {
      row = { id: ed.id, email: '', state: 'invalid', highlight: null, consent: null, sentAt: null, sentMarkedAt: null, problem: null, values: [] };
    }
    const top = start - HEADER_HEIGHT;
    if (!row) {
      return (
        <div key={`l${index}`} className="grid-row loading" style={{ top, width: totalWidth }} data-index={index} aria-busy="true">
          <div className="g-loading-bar" style={{ width: Math.min(totalWidth, FIXED_WIDTH + 240) - 16 }} />
        </div>
      );
    }
    const r = row;
    const selected = selection.all || selection.ids.has(r.id);
    // Rows with an open editor or an edit in flight are drawn each time, as is a planned sending's
    // row (its marker turns to sent when the time comes).
    const look: RowLook = [index, top, selected, focused === index, cellsLook, currentLocale()];
    const planned = r.sentAt ? (parseServerDate(r.sentAt)?.getTime() ?? 0) > Date.now() : false;
    const reusable = ed === null && pending.size === 0 && !planned;
    const before = reusable ? drawnRows.get(r) : undefined;
    if (before && sameLook(before.look, look)) return before.element;
    const element = drawnRow(index, r, top, selected, ed);
    if (reusable) drawnRows.set(r, { look, element });
    return element;
  };

  const drawnRow = (index: number, r: GridRow, top: number, selected: boolean, ed: Editor | null) => {
    const style: React.CSSProperties = { top, width: totalWidth };
    if (!selected && r.highlight) style.background = `color-mix(in srgb, ${highlightColour(r.highlight)} 30%, transparent)`;
    const state = STATE_ICONS[r.state] ?? STATE_ICONS.ok;
    const stateTitle = r.state === 'invalid' && r.problem ? `${uiText('Invalide')} : ${r.problem}` : stateLabel(r.state);
    const sent = sentMarker(r);
    const consent = consentMarker(r.consent);
    const email = cellValue(r, r.id, 'email') ?? '';
    const editing = (key: CellKey) => ed !== null && ed.id === r.id && ed.key === key;
    const dbl = (key: CellKey) => () => {
      if (!cache.row(index)) return;
      openEditor(r.id, index, key, cellValue(r, r.id, key) ?? '');
    };
    // The columns out of sight are one empty span each run of them; a cell being edited is drawn
    // wherever it is, so that its editor opens (the focus then scrolls it into view).
    const cells: ReactNode[] = [];
    let gap = 0;
    columns.forEach((c, i) => {
      if ((i < shown.first || i >= shown.end) && !editing(c.id)) {
        gap += colWidth(c);
        return;
      }
      if (gap > 0) cells.push(<div key={`g${c.id}`} className="g-gap" style={{ width: gap }} />);
      gap = 0;
      cells.push(
        <div key={c.id} className="g-cell" style={{ width: colWidth(c) }} data-key={`c${c.id}`} onDoubleClick={dbl(c.id)}>
          {editing(c.id) ? editorCell(ed as Editor) : cellValue(r, r.id, c.id)}
        </div>,
      );
    });
    return (
      <div
        key={`r${index}`}
        className={`grid-row${selected ? ' selected' : ''}${focused === index ? ' focused' : ''}`}
        style={style}
        data-index={index}
        data-id={r.id}
        onMouseDown={(e) => onRowMouseDown(e, index, cache.row(index) ? r : undefined)}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          if ((e.target as HTMLElement).closest('.grid-editor')) return;
          cb.current.onContextMenu(e.clientX, e.clientY, index);
        }}
      >
        <div className="g-num" style={{ width: NUMBER_WIDTH }}>
          {index + 1}
        </div>
        <div className="g-mark" style={{ width: MARK_WIDTH }}>
          {r.highlight ? <span className="swatch" style={{ background: highlightColour(r.highlight) }} /> : <span className="swatch empty" />}
        </div>
        <div className={`g-mark ${state.tone}`} style={{ width: MARK_WIDTH }} title={stateTitle} aria-label={stateTitle}>
          {state.icon}
        </div>
        <div className="g-mark" style={{ width: MARK_WIDTH }} title={sent.lines.join('\n')} onDoubleClick={() => cb.current.onSent(r.id, !r.sentAt)} data-mark="sent">
          {sent.icon}
        </div>
        <div
          className="g-mark"
          style={{ width: MARK_WIDTH }}
          title={consent.title}
          onDoubleClick={() => cb.current.onConsent(r.id, r.consent ?? null)}
          data-mark="consent"
        >
          {consent.icon}
        </div>
        <div className="g-cell" style={{ width: EMAIL_WIDTH }} data-key="email" onDoubleClick={dbl('email')}>
          {editing('email') ? editorCell(ed as Editor) : email === '' ? <i className="muted">{uiText('(adresse vide)')}</i> : email}
        </div>
        {cells}
      </div>
    );
  };

  return (
    <div
      ref={scroller}
      className="grid-scroll"
      tabIndex={0}
      role="grid"
      aria-rowcount={viewLen}
      aria-busy={cache.flying().length > 0}
      data-asked={asked.current.join(',')}
      data-ready={cache.version === version && cache.flying().length === 0 ? version : undefined}
      onScroll={(e) => {
        setScrollTop(e.currentTarget.scrollTop);
        setScrollLeft(e.currentTarget.scrollLeft);
      }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        if ((e.target as HTMLElement).closest('.grid-editor, .grid-row')) return;
        cb.current.onContextMenu(e.clientX, e.clientY, null);
      }}
    >
      <div className="grid-head" style={{ width: totalWidth, height: HEADER_HEIGHT }} role="row">
        <div className="gh-cell g-num" style={{ width: NUMBER_WIDTH }} />
        {header('highlight', <span className="swatch empty" />, MARK_WIDTH, uiText('Surlignage'), 'g-mark')}
        {header('state', <MailCheck size={14} className="ico-ok" />, MARK_WIDTH, uiText("État de l'adresse"), 'g-mark')}
        {header('sent', <Send size={14} />, MARK_WIDTH, uiText('Envoyé (date du dernier envoi)'), 'g-mark')}
        {header('consent', <Eye size={14} />, MARK_WIDTH, uiText('Consentement au suivi des ouvertures (RGPD)'), 'g-mark')}
        {header('email', uiText('e-mail'), EMAIL_WIDTH, uiText('e-mail'))}
        {columns.map((c) => (
          <div
            key={c.id}
            className="gh-cell"
            style={{ width: colWidth(c) }}
            title={uiText('Champ de fusion : {field}', { field: `{{${c.label}}}` })}
            role="columnheader"
            aria-sort={sortBy === `c${c.id}` ? (sortAsc ? 'ascending' : 'descending') : undefined}
            data-sort={`c${c.id}`}
            onClick={() => cb.current.onSort(`c${c.id}`)}
          >
            <span className="gh-label">{c.label}</span>
            {sortBy === `c${c.id}` && (sortAsc ? <ArrowUp size={12} className="gh-arrow" /> : <ArrowDown size={12} className="gh-arrow" />)}
            <span className="gh-resize" onMouseDown={(e) => startResize(e, c)} onClick={(e) => e.stopPropagation()} />
          </div>
        ))}
      </div>
      <div className="grid-body" style={{ height: viewLen * ROW_HEIGHT, width: totalWidth }}>
        {virtualizer.getVirtualItems().map((item) => drawRow(item.index, item.start))}
        {editor && !virtualizer.getVirtualItems().some((i) => i.index === editor.index) && drawRow(editor.index, editor.index * ROW_HEIGHT + HEADER_HEIGHT)}
      </div>
    </div>
  );
}
