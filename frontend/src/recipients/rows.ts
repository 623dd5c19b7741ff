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

/** `gen`: the stamp of the view shown, so that the core acts on that view only and refuses a newer one. */
export function selectionTarget(s: Selection, gen?: number): Target {
  if (!s.all) return { kind: 'ids', ids: [...s.ids] };
  return gen === undefined ? { kind: 'view' } : { kind: 'view', gen };
}

export function selectOnly(ids: number[]): Selection {
  return { all: false, ids: new Set(ids) };
}
