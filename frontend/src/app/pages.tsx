// The page of every step item, in one table: a step without its page does not compile.
import { antispamPage, checklistPage } from '../checks';
import { messagePage } from '../message';
import { recipientsPage } from '../recipients';
import { clickmapPage, detailedPage, eventsPage, followupPage, reportPage } from '../results';
import { sendPage } from '../sending';
import type { PageKey, PageView } from './layout';

export const pageViews: Record<PageKey, PageView> = {
  recipients: recipientsPage,
  message: messagePage,
  checklist: checklistPage,
  antispam: antispamPage,
  send: sendPage,
  report: reportPage,
  detailed: detailedPage,
  events: eventsPage,
  followup: followupPage,
  clickmap: clickmapPage,
};

/** The page shown for `key`, none for a key that names no page. */
export function pageView(key: string): PageView | undefined {
  return Object.hasOwn(pageViews, key) ? pageViews[key as PageKey] : undefined;
}
