// The notifications list of an account: every notice shown, newest first, kept in local storage.
import { textOf, type TextSource } from '../text';
import { textSource } from '../textSources';
import type { NoticeAction } from '../ui/notice';

export interface Notification {
  id: number;
  at: string;
  text: string;
  level: 'info' | 'error';
  important: boolean;
  campaign: string | null;
  action: NoticeAction | null;
  // What the text and the action's label were made from, so that they show in the current language.
  source?: TextSource | null;
  labelSource?: TextSource | null;
}

export const MAX_NOTIFICATIONS = 100;

export interface NewNotice {
  text: string;
  long: boolean;
  level: 'info' | 'error';
  campaign: string | null;
  action: NoticeAction | null;
}

/** The list with the notice in front, numbered and dated, cut to 100. */
export function addNotification(list: Notification[], notice: NewNotice, now = new Date()): Notification[] {
  const id = (list[0]?.id ?? 0) + 1;
  const entry: Notification = {
    id,
    at: now.toISOString(),
    text: notice.text,
    level: notice.level,
    important: notice.long || notice.level === 'error',
    campaign: notice.campaign,
    action: notice.action,
    source: textSource(notice.text),
    labelSource: notice.action ? textSource(notice.action.label) : null,
  };
  return [entry, ...list].slice(0, MAX_NOTIFICATIONS);
}

// A notification kept without its source (by an earlier version) is read back once.
const readBack = new Map<string, TextSource | null>();
function sourceKept(text: string, kept: TextSource | null | undefined): TextSource | null {
  if (kept !== undefined) return kept;
  if (!readBack.has(text)) readBack.set(text, textSource(text));
  return readBack.get(text) ?? null;
}

/** The notification's text in the current language (as it was shown when nothing is known of it). */
export function notificationText(n: Notification): string {
  const source = sourceKept(n.text, n.source);
  return source ? textOf(source) : n.text;
}

export function notificationLabel(n: Notification): string {
  const label = n.action?.label ?? '';
  const source = n.action ? sourceKept(label, n.labelSource) : null;
  return source ? textOf(source) : label;
}

/** Important notifications raised after the panel was last opened. */
export function unreadCount(list: Notification[], seen: string): number {
  return list.filter((n) => n.important && n.at > seen).length;
}

const listKey = (account: string) => `cor.notes.${account}`;
const seenKey = (account: string) => `cor.notes.seen.${account}`;

export function loadNotifications(account: string): Notification[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(listKey(account)) ?? '[]');
    return Array.isArray(parsed) ? (parsed as Notification[]).slice(0, MAX_NOTIFICATIONS) : [];
  } catch {
    return [];
  }
}

export function saveNotifications(account: string, list: Notification[]): void {
  try {
    window.localStorage.setItem(listKey(account), JSON.stringify(list.slice(0, MAX_NOTIFICATIONS)));
  } catch {
    // kept until the application closes
  }
}

export function loadSeen(account: string): string {
  try {
    return window.localStorage.getItem(seenKey(account)) ?? '';
  } catch {
    return '';
  }
}

export function saveSeen(account: string, at: string): void {
  try {
    window.localStorage.setItem(seenKey(account), at);
  } catch {
    // kept until the application closes
  }
}
