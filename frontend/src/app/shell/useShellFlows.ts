// The document lifecycle flows, made once for the shell's life (they read the state through
// references), with the questions they ask through the shell's dialogs; the start-up they run
// once, and the window's close request and launch files they answer.
import { useEffect, useMemo, useRef, type Dispatch, type RefObject } from 'react';
import { onCloseRequested, onLaunchFiles } from '../../bridge';
import { claimLegacyNotice, legacyNoticeDue } from '../../legacy/LegacyNotice';
import type { SessionActions } from '../../screens/SessionRoot';
import { makeFlows, type CloudFlows, type DocInfo, type FlowContext, type Flows } from '../flows';
import type { Place } from '../WhereDialog';
import type { ShellAction } from './shellState';

/** The Cloud browser and transfers, once they land: the flows then ask where first. */
let cloudFlows: ((ctx: FlowContext, flows: () => Flows) => CloudFlows) | null = null;
export function setCloudFlows(make: ((ctx: FlowContext, flows: () => Flows) => CloudFlows) | null): void {
  cloudFlows = make;
}

export interface ShellFlowsDeps {
  dispatch: Dispatch<ShellAction>;
  infoRef: RefObject<DocInfo | null>;
  homeRef: RefObject<boolean>;
  applyInfo(info: DocInfo): void;
  applyNewDocument(info: DocInfo): void;
  forgetDocument(): void;
  showHome(show: boolean): void;
  account: string;
  flush(): Promise<void>;
  editorOpen(): boolean;
  closeEditor(confirm: boolean): Promise<boolean>;
  actions: SessionActions;
}

export function useShellFlows(d: ShellFlowsDeps): Flows {
  const flows = useMemo(() => {
    const { dispatch } = d;
    const ctx: FlowContext = {
      current: () => d.infoRef.current,
      applyInfo: d.applyInfo,
      applyNewDocument: d.applyNewDocument,
      forgetDocument: d.forgetDocument,
      showHome: d.showHome,
      homeShown: () => d.homeRef.current,
      closeBackstage: () => dispatch({ type: 'backstageShown', open: false }),
      account: () => d.account,
      flush: d.flush,
      editorOpen: d.editorOpen,
      closeEditor: d.closeEditor,
      leave: (again) => (again ? d.actions.changeAccount() : d.actions.signOut()),
      askWhere: (kind, name, preferCloud) =>
        new Promise<Place | null>((resolve) =>
          dispatch({
            type: 'whereAsked',
            ask: {
              seq: Date.now(),
              kind,
              name,
              preferCloud,
              onAnswer: (place) => {
                dispatch({ type: 'whereAsked', ask: null });
                resolve(place);
              },
            },
          }),
        ),
      askConvertName: (source, cloud) =>
        new Promise<string | null>((resolve) =>
          dispatch({
            type: 'convertNameAsked',
            ask: {
              seq: Date.now(),
              source,
              cloud,
              onAnswer: (name) => {
                dispatch({ type: 'convertNameAsked', ask: null });
                resolve(name);
              },
            },
          }),
        ),
      showConversionReport: (source, r) => dispatch({ type: 'reportShown', report: { source, report: r, seq: Date.now() } }),
      askingAtStart: () => dispatch({ type: 'askingAtStart' }),
      showLegacyNotice: async () => {
        if (!(await legacyNoticeDue()) || !claimLegacyNotice()) return;
        await new Promise<void>((resolve) => dispatch({ type: 'legacyNoticeShown', done: () => resolve() }));
      },
    };
    // The Cloud flows call back into the local ones (save elsewhere, the unsaved question).
    let made: Flows | null = null;
    if (cloudFlows) ctx.cloud = cloudFlows(ctx, () => made!);
    made = makeFlows(ctx);
    return made;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flows live as long as the shell and read the state through refs
  }, []);

  // Start-up runs once per shell.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void flows.startUp();
  }, [flows]);

  useEffect(() => onCloseRequested(() => void flows.quit()), [flows]);
  useEffect(() => onLaunchFiles(() => void flows.launchFiles()), [flows]);
  return flows;
}
