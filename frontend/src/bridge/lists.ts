// The account's blocklists: their status and synchronisation, a list's pages and addresses, the
// export, additions and removals, the address verification and the block reasons of the open
// campaign. Their progress poll is in progress.ts.
import { callDoc } from './channel';
import type { Kind } from './generated';

export const listsStatus = (account: string) => callDoc('lists_status', { account });
export const listsSync = (account: string, force = false, progress = false) =>
  callDoc('lists_sync', { account, force, progress });
export const listsEmails = (account: string, kind: Kind, tracking: string | null, search: string | null) =>
  callDoc('lists_emails', { account, kind, tracking, search: search ?? '' });
export const listsPage = (
  account: string,
  kind: Kind,
  tracking: string | null,
  search: string | null,
  offset: number,
  limit: number,
) => callDoc('lists_page', { account, kind, tracking, search: search ?? '', offset, limit });
/** `entry` carries the caller's own keys (`entries`, `text` or `file`); the list's keys win. */
export const listsAdd = (account: string, kind: Kind, tracking: string | null, entry: object) =>
  callDoc('lists_add', { ...entry, account, kind, tracking });
/** `confirm`: the number of addresses the user typed to confirm a mass removal. */
export const listsRemove = (account: string, kind: Kind, tracking: string | null, entries: string[], confirm: number | null) =>
  callDoc('lists_remove', { account, kind, tracking, entries, confirm });
export const listsExport = (account: string, kind: Kind, tracking: string | null, path: string) =>
  callDoc('lists_export', { account, kind, tracking, path });
export const listsCheck = (account: string) => callDoc('lists_check', { account });
export const blocksRefresh = (account: string) => callDoc('blocks_refresh', { account });
