// The signed-in shell's state and its named transitions: the document shown, where the user is
// (home, page, tab, backstage), what the account and its lists say, and the dialogs asked for.
import type { LegacyReport } from '../../bridge/generated';
import type { DomainStat } from '../../recipients/dialogs/domainLines';
import type { ConvertNameDialogProps } from '../../legacy/ConvertNameDialog';
import type { DocInfo } from '../flows';
import type { RibbonDialogKey, TabKey } from '../layout';
import type { ListStatus } from '../listsSummary';
import { addNotification, type NewNotice, type Notification } from '../notifications';
import type { StepData, StepPoint } from '../stepBadges';
import type { WhereDialogProps } from '../WhereDialog';

export interface ShellState {
  info: DocInfo | null;
  /** Start-up questions are asked before any campaign: the home page is drawn behind them. */
  askingAtStart: boolean;
  version: number;
  docKey: number;
  page: string;
  tab: TabKey;
  home: boolean;
  backstage: boolean;
  busy: string | null;
  account: Record<string, unknown> | null;
  accountError: string | null;
  stepData: StepData | null;
  /** For each step page, the points of the banner the user hid (their identifiers joined). */
  hiddenBanner: Record<string, string>;
  paused: string | null;
  lists: ListStatus[] | null;
  /** The last checklist run of this campaign and the document version it saw: the checklist's
   *  badge counts its points, as the checklist page shows them, until the next run. */
  checked: { version: number; points: StepPoint[] } | null;
  editorOpen: boolean;
  dialog: RibbonDialogKey | null;
  /** The probable typos the correction dialog proposes, while it is open. */
  typos: DomainStat[] | null;
  where: (WhereDialogProps & { seq: number }) | null;
  convertName: (ConvertNameDialogProps & { seq: number }) | null;
  report: { source: string; report: LegacyReport; seq: number } | null;
  legacyNotice: (() => void) | null;
  notes: Notification[];
  seen: string;
  /** The return to the previous version is possible on this machine (asked once, as the shell is built). */
  rollbackOffered: boolean;
}

export type ShellAction =
  | { type: 'infoApplied'; info: DocInfo }
  | { type: 'askingAtStart' }
  /** The core has closed the campaign: nothing of it is shown until the next one is applied. */
  | { type: 'documentForgotten' }
  /** A new campaign replaces the shown one: its workspace starts afresh on the recipients. */
  | { type: 'documentReplaced' }
  | { type: 'homeShown'; show: boolean }
  /** A page chosen in the step bar or by a page. */
  | { type: 'pageOpened'; page: string }
  /** A page a fix or a notice leads to: the backstage closes over it. */
  | { type: 'pageShown'; page: string }
  | { type: 'tabChosen'; tab: TabKey }
  | { type: 'backstageShown'; open: boolean }
  | { type: 'busy'; label: string | null }
  | { type: 'accountRead'; account: Record<string, unknown> }
  | { type: 'accountFailed'; error: string }
  | { type: 'stepsRead'; data: StepData | null }
  | { type: 'bannerHidden'; page: string; key: string }
  | { type: 'pausedRead'; paused: string | null }
  | { type: 'listsRead'; lists: ListStatus[] }
  /** Every known list keeps its values and shows the failure. */
  | { type: 'listsFailed'; error: string }
  | { type: 'checklistRun'; version: number; points: StepPoint[] }
  | { type: 'editorShown'; open: boolean }
  | { type: 'dialogOpened'; key: RibbonDialogKey | null }
  | { type: 'typosShown'; lines: DomainStat[] | null }
  | { type: 'whereAsked'; ask: ShellState['where'] }
  | { type: 'convertNameAsked'; ask: ShellState['convertName'] }
  | { type: 'reportShown'; report: ShellState['report'] }
  | { type: 'legacyNoticeShown'; done: (() => void) | null }
  | { type: 'noticeRecorded'; notice: NewNotice; at: Date }
  | { type: 'notesCleared' }
  | { type: 'notesSeen'; at: string }
  | { type: 'rollbackRead'; offered: boolean };

export function initialShellState(notes: Notification[], seen: string): ShellState {
  return {
    info: null,
    askingAtStart: false,
    version: 0,
    docKey: 0,
    page: 'recipients',
    tab: 'home',
    home: false,
    backstage: false,
    busy: null,
    account: null,
    accountError: null,
    stepData: null,
    hiddenBanner: {},
    paused: null,
    lists: null,
    checked: null,
    editorOpen: false,
    dialog: null,
    typos: null,
    where: null,
    convertName: null,
    report: null,
    legacyNotice: null,
    notes,
    seen,
    rollbackOffered: false,
  };
}

/** The state with some fields changed; the same state when none changes (no redraw). */
function changed(s: ShellState, fields: Partial<ShellState>): ShellState {
  for (const key of Object.keys(fields) as (keyof ShellState)[]) if (!Object.is(fields[key], s[key])) return { ...s, ...fields };
  return s;
}

export function reduceShell(s: ShellState, a: ShellAction): ShellState {
  switch (a.type) {
    case 'infoApplied':
      return { ...s, info: a.info, version: s.version + 1, askingAtStart: false };
    case 'askingAtStart':
      return changed(s, { askingAtStart: true });
    case 'documentForgotten':
      return { ...s, info: null, version: s.version + 1 };
    case 'documentReplaced':
      return { ...s, docKey: s.docKey + 1, hiddenBanner: {}, stepData: null, checked: null, page: 'recipients', backstage: false };
    case 'homeShown':
      return changed(s, { home: a.show });
    case 'pageOpened':
      return changed(s, { page: a.page });
    case 'pageShown':
      return changed(s, { page: a.page, backstage: false });
    case 'tabChosen':
      return changed(s, { tab: a.tab });
    case 'backstageShown':
      return changed(s, { backstage: a.open });
    case 'busy':
      return changed(s, { busy: a.label });
    case 'accountRead':
      return changed(s, { account: a.account, accountError: null });
    case 'accountFailed':
      return changed(s, { accountError: a.error });
    case 'stepsRead':
      return changed(s, { stepData: a.data });
    case 'bannerHidden':
      return { ...s, hiddenBanner: { ...s.hiddenBanner, [a.page]: a.key } };
    case 'pausedRead':
      return changed(s, { paused: a.paused });
    case 'listsRead':
      return changed(s, { lists: a.lists });
    case 'listsFailed':
      return s.lists ? { ...s, lists: s.lists.map((l) => ({ ...l, error: a.error })) } : s;
    case 'checklistRun':
      return { ...s, checked: { version: a.version, points: a.points } };
    case 'editorShown':
      return changed(s, { editorOpen: a.open });
    case 'dialogOpened':
      return changed(s, { dialog: a.key });
    case 'typosShown':
      return changed(s, { typos: a.lines });
    case 'whereAsked':
      return changed(s, { where: a.ask });
    case 'convertNameAsked':
      return changed(s, { convertName: a.ask });
    case 'reportShown':
      return changed(s, { report: a.report });
    case 'legacyNoticeShown':
      return changed(s, { legacyNotice: a.done });
    case 'noticeRecorded':
      return { ...s, notes: addNotification(s.notes, a.notice, a.at) };
    case 'notesCleared':
      return changed(s, { notes: [] });
    case 'notesSeen':
      return changed(s, { seen: a.at });
    case 'rollbackRead':
      return changed(s, { rollbackOffered: a.offered });
  }
}
