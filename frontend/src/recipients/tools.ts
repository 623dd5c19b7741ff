// The dialogs of the recipients step, registered by their own modules. The page opens what is
// registered here and shows a menu item disabled while its dialog has not been registered, so that
// no button is ever dead.
import type { ReactNode } from 'react';
import type { DocInfo, Finder, Target } from '../bridge/generated';

/** The rows a tool dialog works on (export, batch update, find and replace). */
export interface ToolScope {
  /** The selection and its count, or null when nothing is selected. */
  selection: { target: Target; count: number } | null;
  /** `viewLen` when a search, state filter or highlight filter is active, else null. */
  view: number | null;
  /** The stamp of the view shown, so that the rows shown, and no newer ones, are worked on. */
  viewGen?: number;
  /** `counts.total`. */
  total: number;
}

/** What the page gives a dialog it opens. */
export interface ToolContext {
  info: DocInfo;
  scope: ToolScope;
  /** Passes a new document information to the shell (which reloads the grid). */
  applyInfo(info: DocInfo): void;
  /** Replaces the view's finder, as the search pane does (null for none). */
  setFinder(finder: Finder | null): void;
  /** The view index of the last focused row (the message preview opens there), 0 when none. */
  rowIndex: number;
  close(): void;
  /** Opens another of the step's dialogs in place of this one. */
  open(key: ToolDialogKey): void;
  /** The shell's fix dispatcher: "invalid" shows the invalid addresses, "typos" their correction. */
  fix(key: string): void;
  /** Checks the list against the account's lists again, as the shell does after a change of the list. */
  listsChanged(): void;
}

export type ToolDialogKey =
  | 'columns' // columns dialog
  | 'functions' // merge functions editor
  | 'domains' // domains and typo correction
  | 'export' // export dialog
  | 'batch' // batch update
  | 'replace' // find and replace
  | 'import' // import wizard
  | 'listSource' // list source update dialog
  | 'preview'; // message preview at `rowIndex`

export type ToolDialog = (ctx: ToolContext) => ReactNode;
export const toolDialogs = new Map<ToolDialogKey, ToolDialog>();

/** What the page gives the banner shown above the grid. */
export interface BannerContext {
  info: DocInfo;
  applyInfo(info: DocInfo): void;
  /** Opens one of the step's dialogs. */
  open(key: ToolDialogKey): void;
}

/** The linked list source's banner, when its module has registered it. */
export const pageBanners: { listSource: ((ctx: BannerContext) => ReactNode) | null } = { listSource: null };
