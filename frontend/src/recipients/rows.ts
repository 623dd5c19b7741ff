// What the recipients step reads of the core's rows, and the selection of the page.
import type { Target } from '../bridge/generated';

/** One row of the view, as `view_rows` returns it. */
export type { GridRow } from '../bridge/generated';

/** `all`: every row of the current view, without its ids being known. */
export interface Selection {
  all: boolean;
  ids: Set<number>;
}

export const NO_SELECTION: Selection = Object.freeze({ all: false, ids: new Set<number>() }) as Selection;

export function selectedCount(s: Selection, viewLen: number): number {
  return s.all ? viewLen : s.ids.size;
}

export function selectionTarget(s: Selection): Target {
  return s.all ? { kind: 'view' } : { kind: 'ids', ids: [...s.ids] };
}

export function selectOnly(ids: number[]): Selection {
  return { all: false, ids: new Set(ids) };
}
