// The editor window seen from the shell: whether it is open (the veil shows), its dirty flag, its
// closing, and its messages, which keep the open campaign in step with it.
import { useCallback, useEffect, useMemo, useRef, type Dispatch, type RefObject } from 'react';
import { closeEditor, onEditorMessage } from '../../bridge';
import { makeEditorFlows } from '../editorFlows';
import type { DocInfo } from '../flows';
import type { ShellAction } from './shellState';

export function useEditorWindow(
  dispatch: Dispatch<ShellAction>,
  infoRef: RefObject<DocInfo | null>,
  applyInfo: (info: DocInfo) => void,
  flush: () => Promise<void>,
) {
  const editorRef = useRef(false);
  const editorDirty = useRef(false);

  const setEditor = useCallback(
    (open: boolean) => {
      editorRef.current = open;
      dispatch({ type: 'editorShown', open });
    },
    [dispatch],
  );

  // A failure to close counts as closed; a refusal (the user kept it) leaves it open.
  const closeEditorWindow = useCallback(
    async (confirm: boolean) => {
      let closed = true;
      try {
        closed = await closeEditor(confirm);
      } catch {
        closed = true;
      }
      if (closed) {
        editorDirty.current = false;
        setEditor(false);
      }
      return closed;
    },
    [setEditor],
  );

  const editorFlows = useMemo(
    () =>
      makeEditorFlows({
        current: () => infoRef.current,
        applyInfo,
        editorOpen: () => editorRef.current,
        setEditorOpen: setEditor,
        setEditorDirty: (d) => (editorDirty.current = d),
        closeEditor: closeEditorWindow,
        flush,
      }),
    [infoRef, applyInfo, setEditor, closeEditorWindow, flush],
  );

  useEffect(() => onEditorMessage((m) => void editorFlows.onMessage(m)), [editorFlows]);

  return { editorOpen: () => editorRef.current, closeEditorWindow, editorFlows };
}
