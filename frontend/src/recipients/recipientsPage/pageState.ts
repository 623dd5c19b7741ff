// The recipients page's own state and its named transitions: the selection of rows, the open
// menu, the search pane, the tool dialog shown and a row the grid is asked to bring into view.
// The rows themselves are the core's: the page keeps none.
import type { MenuItem } from '../PopupMenu';
import type { FocusRequest } from '../RecipientsGrid';
import { NO_SELECTION, selectOnly, type Selection } from '../rows';
import type { ToolDialogKey } from '../tools';

export interface OpenMenu {
  items: MenuItem[];
  x: number;
  y: number;
}

export interface PageState {
  selection: Selection;
  menu: OpenMenu | null;
  pane: boolean;
  /** Bumped each time the pane is asked for, so that it takes the focus again. */
  paneFocus: number;
  dialog: ToolDialogKey | null;
  focusRequest: FocusRequest | null;
}

export type PageAction =
  | { type: 'selected'; selection: Selection }
  | { type: 'selectionCleared' }
  | { type: 'allSelected' }
  /** New rows (added or duplicated) become the selection; the grid may be asked to show one. */
  | { type: 'rowsMade'; ids: number[]; focus: FocusRequest | null }
  | { type: 'menuOpened'; menu: OpenMenu | null }
  | { type: 'paneOpened' }
  | { type: 'paneClosed' }
  | { type: 'dialogOpened'; key: ToolDialogKey }
  /** Closes the dialog only when it is still the one shown. */
  | { type: 'dialogClosed'; key: ToolDialogKey };

export function initialPage(pane: boolean): PageState {
  return { selection: NO_SELECTION, menu: null, pane, paneFocus: 0, dialog: null, focusRequest: null };
}

export function reducePage(s: PageState, a: PageAction): PageState {
  switch (a.type) {
    case 'selected':
      return { ...s, selection: a.selection };
    case 'selectionCleared':
      return s.selection === NO_SELECTION ? s : { ...s, selection: NO_SELECTION };
    case 'allSelected':
      return { ...s, selection: { all: true, ids: new Set() } };
    case 'rowsMade':
      return { ...s, selection: selectOnly(a.ids), focusRequest: a.focus ?? s.focusRequest };
    case 'menuOpened':
      return { ...s, menu: a.menu };
    case 'paneOpened':
      return { ...s, pane: true, paneFocus: s.paneFocus + 1 };
    case 'paneClosed':
      return { ...s, pane: false };
    case 'dialogOpened':
      return { ...s, dialog: a.key };
    case 'dialogClosed':
      return s.dialog === a.key ? { ...s, dialog: null } : s;
  }
}
