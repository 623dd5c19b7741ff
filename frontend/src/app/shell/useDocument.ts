// The document the shell shows, kept in the state and in a reference that the flows read after
// each await, and whether the home page is shown instead of the workspace.
import { useCallback, useRef, type Dispatch } from 'react';
import { showNotice } from '../../ui/notice';
import type { DocInfo } from '../flows';
import type { ShellAction } from './shellState';

export function useDocument(dispatch: Dispatch<ShellAction>) {
  const infoRef = useRef<DocInfo | null>(null);
  const homeRef = useRef(false);

  const showHome = useCallback(
    (show: boolean) => {
      homeRef.current = show;
      dispatch({ type: 'homeShown', show });
    },
    [dispatch],
  );

  const applyInfo = useCallback(
    (next: DocInfo) => {
      infoRef.current = next;
      dispatch({ type: 'infoApplied', info: next });
      if (next.warning) showNotice(next.warning, true);
    },
    [dispatch],
  );

  // The core has closed the campaign: the page stops showing it until the next one is applied.
  const forgetDocument = useCallback(() => {
    infoRef.current = null;
    dispatch({ type: 'documentForgotten' });
  }, [dispatch]);

  return { infoRef, homeRef, showHome, applyInfo, forgetDocument };
}
