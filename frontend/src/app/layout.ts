// The fixed layout of the shell: the step navigation pane and the ribbon's tabs. The step pages
// are listed in app/pages.tsx, the ribbon's dialogs in app/ribbonDialogs.tsx.
import type { LucideIcon } from 'lucide-react';
import {
  CalendarClock,
  ChartColumn,
  FileText,
  ListChecks,
  ListTree,
  MousePointerClick,
  Repeat,
  Send,
  ShieldAlert,
  Users,
} from 'lucide-react';
import type { ReactNode } from 'react';
import type { DocInfo, Target } from '../bridge/generated';
import type { ChecklistReply } from '../checks/points';
import { markText } from '../text';
import type { ListStatus } from './listsSummary';
import type { RibbonDialogKey } from './ribbonDialogs';

export type IconTone = 'accent' | 'ok' | 'ko' | 'warn' | 'dim' | 'violet';

/** The pages of the workspace, one a step item. */
export type PageKey =
  | 'recipients'
  | 'message'
  | 'checklist'
  | 'antispam'
  | 'send'
  | 'report'
  | 'detailed'
  | 'events'
  | 'followup'
  | 'clickmap';

export interface StepItem {
  key: PageKey;
  label: string;
  icon: LucideIcon;
  tone: IconTone;
}

export interface StepSection {
  step: number;
  title: string;
  items: StepItem[];
}

export const STEP_SECTIONS: StepSection[] = [
  { step: 1, title: markText('Destinataires'), items: [{ key: 'recipients', label: markText('Destinataires du message'), icon: Users, tone: 'accent' }] },
  { step: 2, title: markText('Message'), items: [{ key: 'message', label: markText('Message'), icon: FileText, tone: 'accent' }] },
  {
    step: 3,
    title: markText('Vérifications'),
    items: [
      { key: 'checklist', label: markText('Checklist'), icon: ListChecks, tone: 'ok' },
      { key: 'antispam', label: markText('Analyse antispam'), icon: ShieldAlert, tone: 'ko' },
    ],
  },
  { step: 4, title: markText('Filtres & envoi'), items: [{ key: 'send', label: markText('Filtres & envoi'), icon: Send, tone: 'accent' }] },
  {
    step: 5,
    title: markText('Résultats'),
    items: [
      { key: 'report', label: markText('Rapport de tracking'), icon: ChartColumn, tone: 'accent' },
      { key: 'detailed', label: markText('Résultats détaillés'), icon: ListTree, tone: 'accent' },
      { key: 'events', label: markText('Événements'), icon: CalendarClock, tone: 'warn' },
      { key: 'followup', label: markText('Assistant de relance'), icon: Repeat, tone: 'ok' },
      { key: 'clickmap', label: markText('Cartographie des clics'), icon: MousePointerClick, tone: 'accent' },
    ],
  },
];

export function pageLabel(key: string): string {
  for (const s of STEP_SECTIONS) for (const i of s.items) if (i.key === key) return i.label;
  return key;
}

export type TabKey = 'home' | 'settings' | 'account' | 'help';

export const TABS: { key: TabKey; label: string }[] = [
  { key: 'home', label: markText('Accueil') },
  { key: 'settings', label: markText('Paramètres') },
  { key: 'account', label: markText('Compte') },
  { key: 'help', label: markText('Assistance') },
];

/** What a page of the workspace receives from the shell. */
export interface PageServices {
  info: DocInfo;
  version: number;
  applyInfo(info: DocInfo): void;
  /** The shell's transient notice (long for 8 s). */
  showNotice(text: string, long?: boolean): void;
  /**
   * Adds the target rows (or their domains) to an account list, or removes them from it; present
   * only while the account's lists can be reached.
   */
  addToAccountList?: (kind: 'unsub' | 'bounce', add: boolean, domains: boolean, target: Target) => void;
  /** Checks the list against the account's lists again, as after every change of the list. */
  listsChanged?: () => void;
  /** Opens the editor window on a new message, or on the campaign's message. */
  openEditor?: (newMessage: boolean) => void;
  /** The page's save of pending edits, which the shell runs before it saves, closes or replaces the campaign. */
  setFlush?: (flush: (() => Promise<void>) | null) => void;
  /** The signed-in user's address. */
  email?: string;
  /** The shell's fix dispatcher: a fix key, "page:" + a page key, or "show:" + a target. */
  fixAction?: (fix: string) => void;
  /** Shows another page of the workspace. */
  openPage?: (key: string) => void;
  /**
   * Makes a follow-up campaign of chosen reaction groups and opens it in place of this one, after
   * the unsaved-changes question.
   */
  createFollowUp?: (followUp: { sending: number | null; segments: string[]; keepMessage: boolean }) => Promise<void>;
  /** The account's blocklist key. */
  listsKey?: string;
  /** The signed-in account's record (`api_user`), once read. */
  account?: Record<string, unknown> | null;
  /** After a sending: reads the account record again (the credit display follows) and the steps'
   *  data; settled once the banners say what the sending changed. */
  onSent?: () => Promise<void> | void;
  /** A checklist result (with the server's checks) for the campaign as it is now. */
  onChecked?: (result: ChecklistReply) => void;
  /** After the tracking account changed: synchronises the account's blocklists again. */
  onTrackingChanged?: () => void;
}

export type PageView = (services: PageServices) => ReactNode;

/** What the shell gives a dialog opened from the ribbon. */
export interface RibbonServices {
  /** The open campaign's document information. */
  info: DocInfo;
  /** False while no campaign is open (the home page shows). */
  campaignOpen?: boolean;
  applyInfo(info: DocInfo): void;
  /** Reads the account record again (the credit display follows). */
  refreshAccount(): void;
  /** Reads the account's blocklists again, after a dialog synchronised or edited them (the status bar follows). */
  refreshLists?(): void;
  /** The signed-in user's address. */
  email: string;
  /** The account's blocklist key, the lists' status and its setter (given by the shell). */
  listsKey?: string;
  lists?: ListStatus[] | null;
  setLists?(status: ListStatus[]): void;
  /** The campaign's tracking account, or null. */
  trackingAccount?: string | null;
  /** After a change of the lists: the campaign's addresses are checked against them again. */
  listsChanged?(): void;
  /** Opens another dialog of this layer (by key) in place of the one showing. */
  openDialog?(key: RibbonDialogKey): void;
  /** The signed-in session, as the about and support texts name it. */
  who?: { email: string; technicalId: string; onBehalfOf: string | null };
  /** Runs the interactive update check. */
  checkUpdate?(): void;
  /** Returns the machine to the previous version (the shell closes the campaign first). */
  rollback?(): void;
}

export type { RibbonDialogKey };

/** A dialog of that layer, drawn with its closing and the shell's services. */
export type RibbonDialog = (close: () => void, shell: RibbonServices) => ReactNode;
