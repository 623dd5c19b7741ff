// What every flow is given: the shell's side of the page, and the small facts about a document
// that several flows read.
import type { DocInfo, LegacyReport, RecentFile, RecoveryOffer } from '../../bridge/generated';

export type { DocInfo };

/** One campaign of the recent list. */
export type RecentEntry = RecentFile;

export interface CloudRef {
  account?: unknown;
  folder: string;
  name: string;
}

/** What the Cloud browser and transfers add to the flows, once they are built. */
export interface CloudFlows {
  open(start: string): Promise<void>;
  openEntry(folder: string, name: string, account: unknown): Promise<void>;
  save(): Promise<boolean>;
  saveAs(): Promise<boolean>;
}

export interface FlowContext {
  current(): DocInfo | null;
  applyInfo(info: DocInfo): void;
  applyNewDocument(info: DocInfo): void;
  /** The core has closed the campaign: the page shows none until the next is applied. */
  forgetDocument(): void;
  showHome(show: boolean): void;
  /** Whether the home page shows (a failed return to the previous version shows it again). */
  homeShown?(): boolean;
  closeBackstage(): void;
  account(): string;
  /** Pending edits of the message page reach the core. */
  flush(): Promise<void>;
  editorOpen(): boolean;
  closeEditor(confirm: boolean): Promise<boolean>;
  askWhere?(kind: 'open' | 'save', name: string, preferCloud: boolean): Promise<'local' | 'cloud' | null>;
  cloud?: CloudFlows;
  /** The name of the campaign a previous-generation file becomes, or null when the user declines. */
  askConvertName?(source: string, cloud: boolean): Promise<string | null>;
  showConversionReport?(source: string, report: LegacyReport): void;
  showLegacyNotice?(): Promise<void>;
  /** Questions are about to be asked at start, before any campaign: the shell draws its home page behind them. */
  askingAtStart?(): void;
  checkUpdates?(): Promise<void>;
  leave(again: boolean): void;
}

/** The plain save of the open campaign, where it already is (or where the user picks). */
export type SaveNow = () => Promise<boolean>;

/** doc_open and doc_open_cloud answer this in place of the campaign when a recovery copy is newer. */
export const isRecoveryOffer = (reply: object): reply is RecoveryOffer => 'recovery' in reply;

export const hasPlace = (d: DocInfo | null) => !!d && (!!d.path || !!d.cloud);
export const prefersCloud = (d: DocInfo | null) => !!d && (!!d.cloud || !!d.suggestedCloud);

export const fileNameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
