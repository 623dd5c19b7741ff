// The account lists dialog's state and its named transitions: the list shown, its search, the
// pages of rows read, the selection, the scroll window and what runs.
import type { ListEntry } from '../../bridge/generated';
import { FIRST_VIEWPORT, type ListKind } from './lists';

export interface ListsState {
  kind: ListKind;
  /** The unsubscribe list chosen among the account's tracking lists. */
  chosen: string | null;
  search: string;
  total: number;
  rows: Map<number, ListEntry>;
  selection: Set<string>;
  /** The row a shift-click extends the selection from. */
  anchor: number | null;
  scrollTop: number;
  viewport: number;
  busy: string | null;
  adding: boolean;
  /** Bumped after a change, so that the list is read again. */
  reload: number;
}

export type ListsAction =
  | { type: 'kindChosen'; kind: ListKind }
  | { type: 'trackingChosen'; tracking: string }
  | { type: 'searchTyped'; text: string }
  /** The first page of a new list or search: the selection and the scroll start again. */
  | { type: 'firstPageRead'; total: number; rows: ListEntry[] }
  | { type: 'pageRead'; start: number; rows: ListEntry[] }
  | { type: 'allSelected'; emails: string[] }
  | { type: 'selectionCleared' }
  | { type: 'rowPressed'; index: number; extend: boolean; toggle: boolean }
  | { type: 'scrolled'; top: number }
  | { type: 'measured'; viewport: number }
  | { type: 'busy'; label: string | null }
  | { type: 'addShown'; open: boolean }
  | { type: 'changed' };

export function initialLists(kind: ListKind, chosen: string | null): ListsState {
  return {
    kind,
    chosen,
    search: '',
    total: 0,
    rows: new Map(),
    selection: new Set(),
    anchor: null,
    scrollTop: 0,
    viewport: FIRST_VIEWPORT,
    busy: null,
    adding: false,
    reload: 0,
  };
}

function pressed(s: ListsState, index: number, extend: boolean, toggle: boolean): ListsState {
  const entry = s.rows.get(index);
  if (!entry) return s;
  if (extend && s.anchor !== null) {
    const selection = new Set(s.selection);
    for (let i = Math.min(s.anchor, index); i <= Math.max(s.anchor, index); i++) {
      const r = s.rows.get(i);
      if (r) selection.add(r.email);
    }
    return { ...s, selection };
  }
  if (toggle) {
    const selection = new Set(s.selection);
    if (selection.has(entry.email)) selection.delete(entry.email);
    else selection.add(entry.email);
    return { ...s, selection, anchor: index };
  }
  return { ...s, selection: new Set([entry.email]), anchor: index };
}

export function reduceLists(s: ListsState, a: ListsAction): ListsState {
  switch (a.type) {
    case 'kindChosen':
      return { ...s, kind: a.kind };
    case 'trackingChosen':
      return { ...s, chosen: a.tracking };
    case 'searchTyped':
      return { ...s, search: a.text };
    case 'firstPageRead':
      return { ...s, total: a.total, rows: new Map(a.rows.map((e, i) => [i, e])), selection: new Set(), anchor: null, scrollTop: 0 };
    case 'pageRead': {
      const rows = new Map(s.rows);
      a.rows.forEach((e, i) => rows.set(a.start + i, e));
      return { ...s, rows };
    }
    case 'allSelected':
      return { ...s, selection: new Set(a.emails), anchor: null };
    case 'selectionCleared':
      return { ...s, selection: new Set() };
    case 'rowPressed':
      return pressed(s, a.index, a.extend, a.toggle);
    case 'scrolled':
      return s.scrollTop === a.top ? s : { ...s, scrollTop: a.top };
    case 'measured':
      return s.viewport === a.viewport ? s : { ...s, viewport: a.viewport };
    case 'busy':
      return { ...s, busy: a.label };
    case 'addShown':
      return { ...s, adding: a.open };
    case 'changed':
      return { ...s, reload: s.reload + 1 };
  }
}
