// The account's blocklists: the status bar's summary, their synchronisation at once and every
// fifteen minutes, the paused address checks, and the campaign's addresses checked against them.
import { useCallback, useEffect, type Dispatch } from 'react';
import { blocksRefresh, errorText, listsCheck, listsStatus, listsSync, type Target } from '../../bridge';
import type { DocInfo } from '../flows';
import { changeAccountList } from './accountListChange';
import type { ShellAction } from './shellState';

export const LISTS_SYNC_MS = 900_000;

export function useBlocklists(key: string, dispatch: Dispatch<ShellAction>, applyInfo: (info: DocInfo) => void) {
  // The paused check, then the campaign's addresses marked again when the lists changed them.
  const refreshBlocks = useCallback(async () => {
    try {
      const check = await listsCheck(key);
      dispatch({ type: 'pausedRead', paused: check && check.pausedUntil ? String(check.unavailable ?? '') : null });
    } catch {
      // the check is shown only when it answers
    }
    try {
      const r = await blocksRefresh(key);
      if (r && r.changed && r.info) applyInfo(r.info);
    } catch {
      // nothing to refresh
    }
  }, [key, dispatch, applyInfo]);

  // The lists as the cache holds them now (a sending synchronises them before it leaves).
  const readLists = useCallback(() => {
    listsStatus(key)
      .then((s) => dispatch({ type: 'listsRead', lists: s }))
      .catch(() => {});
  }, [key, dispatch]);

  const syncLists = useCallback(async () => {
    try {
      const r = await listsSync(key, false);
      if (r && Array.isArray(r.status)) dispatch({ type: 'listsRead', lists: r.status });
    } catch (e) {
      // every known list keeps its values and shows the failure
      dispatch({ type: 'listsFailed', error: errorText(e) });
    }
    await refreshBlocks();
  }, [key, dispatch, refreshBlocks]);

  useEffect(() => {
    listsStatus(key)
      .then((s) => dispatch({ type: 'listsRead', lists: s }))
      .catch(() => {})
      .finally(() => void syncLists());
    const timer = setInterval(() => void syncLists(), LISTS_SYNC_MS);
    return () => clearInterval(timer);
  }, [key, dispatch, syncLists]);

  // The recipients page's additions to and removals from the account's unsubscribe or bounce list.
  const addToAccountList = useCallback(
    (kind: 'unsub' | 'bounce', add: boolean, domains: boolean, target: Target) =>
      changeAccountList(key, kind, add, domains, target, {
        busy: (label) => dispatch({ type: 'busy', label }),
        lists: (status) => dispatch({ type: 'listsRead', lists: status }),
        refreshBlocks,
      }),
    [key, dispatch, refreshBlocks],
  );

  return { refreshBlocks, readLists, syncLists, addToAccountList };
}
