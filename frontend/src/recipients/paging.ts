// The grid's arithmetic: which rows are drawn, which pages of 100 rows cover them, and the cache of
// loaded pages per view version. Nothing here touches the page or the core, so it can be checked alone.
import type { GridRow } from './rows';

export const ROW_HEIGHT = 24;
export const HEADER_HEIGHT = 26;
export const OVERSCAN = 12;
export const PAGE_SIZE = 100;
export const ASSUMED_VIEWPORT = 400;

export interface RowWindow {
  first: number;
  /** exclusive */
  end: number;
}

/** The rows drawn: the visible ones plus 12 above and below, clamped to the view. */
export function rowWindow(scrollTop: number, viewport: number, viewLen: number): RowWindow {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(viewLen, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  return { first: Math.min(first, Math.max(0, end)), end };
}

/** Page numbers covering the window, in order; none for an empty window. */
export function pagesOf(w: RowWindow): number[] {
  if (w.end <= w.first) return [];
  const out: number[] = [];
  for (let p = Math.floor(w.first / PAGE_SIZE); p <= Math.floor((w.end - 1) / PAGE_SIZE); p++) out.push(p);
  return out;
}

/** The user columns a row draws: `first` to `end` (exclusive), those crossing the visible width. */
export interface ColumnWindow {
  first: number;
  end: number;
}

/** How far beyond the visible width columns are still drawn, so that a short scroll shows no gap. */
export const COLUMN_OVERSCAN = 300;

/**
 * The user columns crossing the visible width (`width` px from `scrollLeft`), with COLUMN_OVERSCAN
 * either side, where they start `fixed` px into the row and have the given widths; every column
 * while the width is not known yet. A sort or a new page then lays out the cells one sees, not the
 * whole breadth of twenty columns.
 */
export function columnWindow(widths: number[], scrollLeft: number, width: number | null, fixed: number): ColumnWindow {
  if (width === null) return { first: 0, end: widths.length };
  const lo = scrollLeft - COLUMN_OVERSCAN;
  const hi = scrollLeft + width + COLUMN_OVERSCAN;
  let first = widths.length;
  let end = 0;
  let x = fixed;
  widths.forEach((w, i) => {
    if (x + w > lo && x < hi) {
      first = Math.min(first, i);
      end = i + 1;
    }
    x += w;
  });
  return first < end ? { first, end } : { first: 0, end: 0 };
}

/** The scroll top that brings row `index` into the area under the sticky header, or null when it shows. */
export function scrollFor(index: number, scrollTop: number, viewport: number): number | null {
  const t = index * ROW_HEIGHT;
  if (t < scrollTop) return t;
  if (t + ROW_HEIGHT > scrollTop + viewport - HEADER_HEIGHT) return t + ROW_HEIGHT - viewport + HEADER_HEIGHT;
  return null;
}

/**
 * Loaded pages of one view version. When the version changes the old pages stay readable (so the
 * grid does not flicker after each edit) until every page asked for the new version has arrived.
 */
export class PageCache {
  version = -1;
  generation = 0;
  private pages = new Map<number, GridRow[]>();
  private inFlight = new Set<number>();
  private previous: Map<number, GridRow[]> | null = null;

  /** Starts a new cache when the version changed; true when it did. */
  sync(version: number): boolean {
    if (version === this.version) return false;
    if (this.version >= 0) {
      // keep what is on screen: the old version's pages, or what was still shown before them
      const shown = new Map(this.previous ?? []);
      for (const [p, rows] of this.pages) shown.set(p, rows);
      this.previous = shown;
    }
    this.version = version;
    this.generation += 1;
    this.pages = new Map();
    this.inFlight = new Set();
    return true;
  }

  /** The pages of the window to ask for now, marked in flight: neither loaded nor already asked. */
  claim(w: RowWindow): number[] {
    const out: number[] = [];
    for (const p of pagesOf(w)) {
      if (this.pages.has(p) || this.inFlight.has(p)) continue;
      this.inFlight.add(p);
      out.push(p);
    }
    return out;
  }

  /** Stores an answer; false when it belongs to an older cache and was dropped. */
  arrive(generation: number, page: number, rows: GridRow[]): boolean {
    if (generation !== this.generation) return false;
    this.pages.set(page, rows);
    this.inFlight.delete(page);
    if (this.inFlight.size === 0) this.previous = null;
    return true;
  }

  /** A failed page is forgotten, to be asked again when the window moves or the version changes. */
  fail(generation: number, page: number): void {
    if (generation === this.generation) this.inFlight.delete(page);
  }

  /** The row at `index` from this version's pages, else from the previous version's. */
  row(index: number): GridRow | undefined {
    const p = Math.floor(index / PAGE_SIZE);
    const page = this.pages.get(p) ?? this.previous?.get(p);
    return page?.[index - p * PAGE_SIZE];
  }

  /** The row at `index` only when this version's page holds it. */
  loaded(index: number): GridRow | undefined {
    const p = Math.floor(index / PAGE_SIZE);
    return this.pages.get(p)?.[index - p * PAGE_SIZE];
  }

  flying(): number[] {
    return [...this.inFlight];
  }

  /** Whether rows of an older version are still drawn where this one's have not come yet. */
  showsPrevious(): boolean {
    return this.previous !== null;
  }
}

/** A cell of a row: the address (`email`) or a user column by id. */
export type CellKey = 'email' | number;

interface Pending {
  value: string;
  /** The cache generation at which the edit's reply came back, or null while it is in flight. */
  settledAt: number | null;
}

/**
 * Values sent for cells and not yet shown by a reload. A pending value wins over the loaded one
 * while its edit is in flight. Once the edit's reply is in, the next page of a newer version that
 * holds the row shows the value as the core stored it (the core may have normalised it), so the
 * pending value goes then, whatever that page holds.
 */
export class PendingValues {
  private map = new Map<string, Pending>();

  private static key(id: number, key: CellKey): string {
    return `${id}:${key}`;
  }

  get(id: number, key: CellKey): string | undefined {
    return this.map.get(PendingValues.key(id, key))?.value;
  }

  set(id: number, key: CellKey, value: string): void {
    this.map.set(PendingValues.key(id, key), { value, settledAt: null });
  }

  /** The edit failed: the cell shows its stored value again. */
  drop(id: number, key: CellKey): void {
    this.map.delete(PendingValues.key(id, key));
  }

  /** The edit's reply arrived at this cache generation. */
  settle(id: number, key: CellKey, value: string, generation: number): void {
    const k = PendingValues.key(id, key);
    const p = this.map.get(k);
    if (p && p.value === value) p.settledAt = generation;
  }

  /** A page of `generation` arrived: confirmed and settled values of its rows are dropped. */
  confirm(rows: GridRow[], generation: number, columnIds: number[]): void {
    if (this.map.size === 0) return;
    for (const r of rows) {
      const cells: [CellKey, string][] = [['email', r.email]];
      columnIds.forEach((c, i) => cells.push([c, r.values[i] ?? '']));
      for (const [key, stored] of cells) {
        const k = PendingValues.key(r.id, key);
        const p = this.map.get(k);
        if (!p) continue;
        if (p.value === stored || (p.settledAt !== null && generation > p.settledAt)) this.map.delete(k);
      }
    }
  }

  get size(): number {
    return this.map.size;
  }
}

/**
 * The first pages of a new view, asked as soon as the core has answered the view and before the
 * page draws it, so that the core reads them while the page renders. They belong to that one
 * answer (the document information object the core sent): the grid takes them only when it draws
 * that very answer, each page once, and asks any other page itself.
 */
export class EarlyPages {
  /** The pages the grid draws now, kept up to date by the grid. */
  shown: number[] = [];
  private answer: object | null = null;
  private pages = new Map<number, Promise<GridRow[]>>();

  /** Asks the shown pages of the view `answer` describes (`viewLen` rows), dropping any older ones. */
  ask(answer: object, viewLen: number, read: (page: number) => Promise<GridRow[]>): void {
    this.answer = answer;
    this.pages = new Map();
    for (const p of this.shown) {
      if (p * PAGE_SIZE >= viewLen) continue;
      const rows = read(p);
      rows.catch(() => {}); // a refusal is handled by whoever takes the page
      this.pages.set(p, rows);
    }
  }

  /** The page asked for this very answer, once; undefined for any other answer or page. */
  take(answer: object, page: number): Promise<GridRow[]> | undefined {
    if (answer !== this.answer) return undefined;
    const rows = this.pages.get(page);
    this.pages.delete(page);
    return rows;
  }
}
