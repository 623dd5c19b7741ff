// The signed-in screen: ribbon, home page or five-step workspace, status bar, backstage and the
// layer of dialogs. It owns the current document information and keeps the account fresh; its
// state is a reducer of named actions (shellState.ts), its concerns hooks and panels of their own.
import { LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import { legacyStatus, listsKey, steps as readSteps, uiConfig } from '../../bridge';
import { formatCalendarDate } from '../../dates';
import type { SessionActions, UserProfile } from '../../screens/SessionRoot';
import { uiText } from '../../text';
import { DialogHost } from '../../ui/dialogs';
import { NoticeView, showNotice } from '../../ui/notice';
import { useQuery } from '../../ui/useQuery';
import { Backstage } from '../Backstage';
import { creditSummary } from '../credit';
import type { DocInfo } from '../flows';
import { HomePage } from '../HomePage';
import type { RibbonDialogKey } from '../layout';
import { listsSummary } from '../listsSummary';
import { loadNotifications, loadSeen } from '../notifications';
import { StatusBar } from '../StatusBar';
import { checkedPoints, type StepData } from '../stepBadges';
import { openLink } from '../support';
import { makeFixAction } from './fixAction';
import { ShellDialogs } from './ShellDialogs';
import { ShellRibbon } from './ShellRibbon';
import { initialShellState, reduceShell } from './shellState';
import { useAccountRecord } from './useAccountRecord';
import { useBlocklists } from './useBlocklists';
import { useDocument } from './useDocument';
import { useEditorWindow } from './useEditorWindow';
import { useNotices } from './useNotices';
import { useShellFlows } from './useShellFlows';
import { useShortcuts } from './useShortcuts';
import { useWindowTitle } from './useWindowTitle';
import { Workspace } from './Workspace';
import '../shell.css';

export { setCloudFlows } from './useShellFlows';
export const STEPS_DELAY_MS = 400;

export function AppShell({ session, actions }: { session: UserProfile; actions: SessionActions }) {
  const who = session.technicalId;
  const [state, dispatch] = useReducer(reduceShell, who, (id: string) => initialShellState(loadNotifications(id), loadSeen(id)));
  const { info, version, home, backstage, busy, account, accountError, paused, lists, notes } = state;
  const key = listsKey(who);

  const { infoRef, homeRef, showHome, applyInfo, forgetDocument } = useDocument(dispatch);
  const { refreshBlocks, readLists, syncLists, addToAccountList } = useBlocklists(key, dispatch, applyInfo);
  const readAccount = useAccountRecord(dispatch);

  // A new campaign replaces the shown one: its workspace starts afresh, its addresses are checked.
  const applyNewDocument = useCallback(
    (next: DocInfo) => {
      applyInfo(next);
      dispatch({ type: 'documentReplaced' });
      showHome(false);
      void refreshBlocks();
    },
    [applyInfo, refreshBlocks, showHome],
  );

  // The message page's save of pending edits, while it is shown.
  const flushRef = useRef<(() => Promise<void>) | null>(null);
  const flush = useCallback(() => flushRef.current?.() ?? Promise.resolve(), []);
  const { editorOpen, closeEditorWindow, editorFlows } = useEditorWindow(dispatch, infoRef, applyInfo, flush);

  const flows = useShellFlows({
    dispatch,
    infoRef,
    homeRef,
    applyInfo,
    applyNewDocument,
    forgetDocument,
    showHome,
    account: who,
    flush,
    editorOpen,
    closeEditor: closeEditorWindow,
    actions,
  });
  useNotices(who, notes, infoRef, dispatch);
  useShortcuts(flows, homeRef, dispatch);
  useWindowTitle(info?.fileName, info?.dirty ?? false);

  // A failure to read the markers offers no return.
  useEffect(() => {
    legacyStatus().then(
      (status) => dispatch({ type: 'rollbackRead', offered: status.rollback }),
      () => {},
    );
  }, []);

  // Step data, 400 ms after each new document information; a newer one cancels the call.
  useQuery(info ? readSteps : null, String(version), {
    delay: STEPS_DELAY_MS,
    onAnswer: (s: StepData) => dispatch({ type: 'stepsRead', data: s ?? null }),
    onFail: () => dispatch({ type: 'stepsRead', data: null }),
  });

  const afterSending = useCallback(async () => {
    readAccount();
    readLists();
    // At once, not after the delay of an edit: a test sent is no longer missing from the banner
    // when its notice shows. A failure leaves it to the delayed reading.
    try {
      dispatch({ type: 'stepsRead', data: (await readSteps()) ?? null });
    } catch {
      /* read again after the delay */
    }
  }, [readAccount, readLists]);

  const credit = useMemo(() => (account ? creditSummary(account) : null), [account]);
  const expiring =
    credit && credit.creditsEnd && credit.alerts.some((a) => a.key === 'credits-expiring')
      ? formatCalendarDate(credit.creditsEnd)
      : null;
  const accountPage = () => void openLink(`${uiConfig.issuerUrl.replace(/\/+$/, '')}/ruvarivedo`);
  const fixAction = makeFixAction({
    dispatch,
    infoRef,
    applyInfo,
    showHome,
    openEditor: () => void editorFlows.open(false),
    openAccountPage: accountPage,
  });
  const openDialog = (dialogKey: RibbonDialogKey) => dispatch({ type: 'dialogOpened', key: dialogKey });
  const showBackstage = (open: boolean) => dispatch({ type: 'backstageShown', open });

  // The notice and the dialog host keep their place in the tree from the splash to the shell: a
  // question asked as the shell replaces the splash stays on screen.
  const layers = (
    <>
      <NoticeView onAct={info ? fixAction : undefined} />
      <DialogHost />
    </>
  );
  // Until the first campaign arrives a splash shows, unless questions are asked at start: they are
  // asked over the home page, so that the user sees where they are.
  if (!info && !state.askingAtStart) {
    return (
      <>
        <div className="splash">
          <LoaderCircle size={28} className="spin" />
          <span className="muted">{busy ?? uiText('Préparation de la campagne…')}</span>
        </div>
        {layers}
      </>
    );
  }

  const homeShown = home || !info;
  const trackingAccount = info?.tracking?.accountId ?? null;
  // Behind the start-up questions nothing can be clicked until a campaign is ready: an action
  // taken then would race the start-up's own.
  return (
    <>
      <div className="app" inert={!info} aria-busy={!info}>
        <ShellRibbon
          state={state}
          home={homeShown}
          fileName={info?.fileName ?? null}
          credit={credit}
          expiring={expiring}
          session={session}
          flows={flows}
          dispatch={dispatch}
          onFix={fixAction}
          openAccountPage={accountPage}
        />
        {homeShown || !info ? (
          <HomePage
            technicalId={who}
            email={session.email}
            displayName={session.onBehalfOf || session.accountName || (account?.CompanyName as string | undefined) || null}
            credit={credit}
            onNew={() => showHome(false)}
            onOpen={() => void flows.open()}
            onOpenCloud={flows.hasCloud ? () => void flows.openCloud() : undefined}
            onRecent={(e) => void flows.openRecent(e)}
            onAllRecents={() => showBackstage(true)}
            onScheduled={() => openDialog('scheduled')}
          />
        ) : (
          <Workspace
            state={state}
            info={info}
            dispatch={dispatch}
            onFix={fixAction}
            services={{
              info,
              version,
              applyInfo,
              showNotice: (text, long) => showNotice(text, long),
              openEditor: (newMessage) => void editorFlows.open(newMessage),
              setFlush: (next) => (flushRef.current = next),
              email: session.email,
              fixAction,
              openPage: (next) => dispatch({ type: 'pageOpened', page: next }),
              createFollowUp: async (followUp) => void (await flows.followUp(followUp)),
              listsKey: key,
              addToAccountList: key ? (k, add, domains, target) => void addToAccountList(k, add, domains, target) : undefined,
              listsChanged: () => void refreshBlocks(),
              account,
              onSent: afterSending,
              onChecked: (r) => dispatch({ type: 'checklistRun', version, points: checkedPoints(r) }),
              onTrackingChanged: () => void syncLists(),
            }}
          />
        )}
        <StatusBar
          info={homeShown ? null : info}
          busy={busy}
          paused={paused}
          credit={credit}
          expiring={expiring}
          account={account}
          accountError={accountError}
          onCredit={accountPage}
          lists={lists && lists.length > 0 ? listsSummary(lists, trackingAccount) : null}
          onLists={() => openDialog('lists:unsub')}
        />
        {backstage && info && (
          <Backstage
            info={info}
            home={home}
            account={who}
            email={session.email}
            onClose={() => showBackstage(false)}
            onHome={() => void flows.closeToHome()}
            onNew={() => void flows.newCampaign()}
            onOpen={() => void flows.open()}
            onSave={(saveAs) =>
              void flows.save(saveAs).then((ok) => {
                if (ok) showBackstage(false);
              })
            }
            onSignOut={() => void flows.signOut(false)}
            onQuit={() => void flows.quit()}
            onRecent={(e) => void flows.openRecent(e)}
          />
        )}
        {info && (
          <ShellDialogs
            state={state}
            dispatch={dispatch}
            applyInfo={applyInfo}
            listsKey={key}
            onOpenCampaign={() => void flows.open()}
            ribbon={{
              info,
              campaignOpen: !home,
              applyInfo,
              refreshAccount: readAccount,
              refreshLists: readLists,
              email: session.email,
              listsKey: key,
              lists,
              setLists: (status) => dispatch({ type: 'listsRead', lists: status }),
              trackingAccount,
              listsChanged: () => void refreshBlocks(),
              openDialog,
              who: session,
              checkUpdate: () => void flows.update(true),
              rollback: () => void flows.rollback(),
            }}
          />
        )}
      </div>
      {layers}
    </>
  );
}
