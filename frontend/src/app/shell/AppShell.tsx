// The signed-in screen: ribbon, home page or five-step workspace, status bar, backstage and the
// layer of dialogs. It owns the current document information and keeps the account fresh.
import { LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import {
  apiUser,
  blocksRefresh,
  closeEditor,
  domainsTypos,
  errorText,
  legacyStatus,
  listsCheck,
  listsKey,
  listsStatus,
  listsSync,
  type Target,
  onCloseRequested,
  onEditorMessage,
  onLaunchFiles,
  setTitle,
  steps as readSteps,
  uiConfig,
  viewSet,
} from '../../bridge';
import { fixRoute } from '../../checks/fixRoute';
import { showTarget } from '../../checks/showMe';
import { formatCalendarDate } from '../../dates';
import { claimLegacyNotice, legacyNoticeDue } from '../../legacy/LegacyNotice';
import { unkeptTypos } from '../../recipients/typos';
import type { SessionActions, UserProfile } from '../../screens/SessionRoot';
import { uiText } from '../../text';
import { DialogHost } from '../../ui/dialogs';
import { useQuery } from '../../ui/useQuery';
import { NoticeView, setBusySink, setNoticeRecorder, showNotice } from '../../ui/notice';
import { Backstage } from '../Backstage';
import { creditSummary } from '../credit';
import { makeEditorFlows } from '../editorFlows';
import { makeFlows, type CloudFlows, type DocInfo, type FlowContext, type Flows } from '../flows';
import { listsSummary } from '../listsSummary';
import { HomePage } from '../HomePage';
import { ribbonDialogs } from '../ribbonDialogs';
import { NotificationBell } from '../NotificationBell';
import { loadNotifications, loadSeen, saveNotifications, saveSeen, unreadCount } from '../notifications';
import { Ribbon, ribbonGroups } from '../Ribbon';
import { StatusBar } from '../StatusBar';
import { checkedPoints, type StepData } from '../stepBadges';
import type { Place } from '../WhereDialog';
import { helpHome, openLink } from '../support';
import { changeAccountList } from './accountListChange';
import { CreditBlock } from './CreditBlock';
import { ShellDialogs } from './ShellDialogs';
import { initialShellState, reduceShell } from './shellState';
import { Workspace } from './Workspace';
import '../shell.css';

export const ACCOUNT_POLL_MS = 300_000;
export const LISTS_SYNC_MS = 900_000;
export const STEPS_DELAY_MS = 400;

/** "• " while dirty, the file name and the product. */
/** The Cloud browser and transfers, once they land: the flows then ask where first. */
let cloudFlows: ((ctx: FlowContext, flows: () => Flows) => CloudFlows) | null = null;
export function setCloudFlows(make: ((ctx: FlowContext, flows: () => Flows) => CloudFlows) | null): void {
  cloudFlows = make;
}

export function windowTitle(fileName: string, dirty: boolean): string {
  return `${dirty ? '• ' : ''}${fileName} – Ruvarivedo`;
}

export function AppShell({ session, actions }: { session: UserProfile; actions: SessionActions }) {
  const who = session.technicalId;
  const [state, dispatch] = useReducer(reduceShell, who, (id: string) => initialShellState(loadNotifications(id), loadSeen(id)));
  const { info, version, tab, home, backstage, busy, account, accountError, paused, lists, notes, seen, rollbackOffered } = state;
  const infoRef = useRef<DocInfo | null>(null);
  const homeRef = useRef(false);
  const editorRef = useRef(false);
  const editorDirty = useRef(false);
  // The message page's save of pending edits, while it is shown.
  const flushRef = useRef<(() => Promise<void>) | null>(null);
  const key = listsKey(who);

  const showHome = useCallback((show: boolean) => {
    homeRef.current = show;
    dispatch({ type: 'homeShown', show });
  }, []);

  const applyInfo = useCallback((next: DocInfo) => {
    infoRef.current = next;
    dispatch({ type: 'infoApplied', info: next });
    if (next.warning) showNotice(next.warning, true);
  }, []);

  // The core has closed the campaign: the page stops showing it until the next one is applied.
  const forgetDocument = useCallback(() => {
    infoRef.current = null;
    dispatch({ type: 'documentForgotten' });
  }, []);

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
  }, [key, applyInfo]);

  // The recipients page's additions to and removals from the account's unsubscribe or bounce list.
  const addToAccountList = useCallback(
    (kind: 'unsub' | 'bounce', add: boolean, domains: boolean, target: Target) =>
      changeAccountList(key, kind, add, domains, target, {
        busy: (label) => dispatch({ type: 'busy', label }),
        lists: (status) => dispatch({ type: 'listsRead', lists: status }),
        refreshBlocks,
      }),
    [key, refreshBlocks],
  );

  const applyNewDocument = useCallback(
    (next: DocInfo) => {
      applyInfo(next);
      dispatch({ type: 'documentReplaced' });
      showHome(false);
      void refreshBlocks();
    },
    [applyInfo, refreshBlocks, showHome],
  );

  const setEditor = (open: boolean) => {
    editorRef.current = open;
    dispatch({ type: 'editorShown', open });
  };

  const closeEditorWindow = async (confirm: boolean) => {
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
  };

  const editorFlows = useMemo(
    () =>
      makeEditorFlows({
        current: () => infoRef.current,
        applyInfo,
        editorOpen: () => editorRef.current,
        setEditorOpen: setEditor,
        setEditorDirty: (d) => (editorDirty.current = d),
        closeEditor: closeEditorWindow,
        flush: () => flushRef.current?.() ?? Promise.resolve(),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flows live as long as the shell and read the state through refs
    [],
  );

  const flows = useMemo(() => {
    const ctx: FlowContext = {
        current: () => infoRef.current,
        applyInfo,
        applyNewDocument,
        forgetDocument,
        showHome,
        homeShown: () => homeRef.current,
        closeBackstage: () => dispatch({ type: 'backstageShown', open: false }),
        account: () => who,
        flush: () => flushRef.current?.() ?? Promise.resolve(),
        editorOpen: () => editorRef.current,
        closeEditor: closeEditorWindow,
        leave: (again) => (again ? actions.changeAccount() : actions.signOut()),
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
        showLegacyNotice: async () => {
          if (!(await legacyNoticeDue()) || !claimLegacyNotice()) return;
          await new Promise<void>((resolve) => dispatch({ type: 'legacyNoticeShown', done: () => resolve }));
        },
    };
    // The Cloud flows call back into the local ones (save elsewhere, the unsaved question).
    let made: Flows | null = null;
    if (cloudFlows) ctx.cloud = cloudFlows(ctx, () => made!);
    made = makeFlows(ctx);
    return made;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flows live as long as the shell and read the state through refs
  }, []);

  // Notices land in this account's notifications; the busy label shows in the status bar.
  useEffect(() => {
    setNoticeRecorder((text, long, options) =>
      dispatch({
        type: 'noticeRecorded',
        notice: { text, long, level: options.level ?? 'info', campaign: infoRef.current?.fileName ?? null, action: options.action ?? null },
        at: new Date(),
      }),
    );
    setBusySink((label) => dispatch({ type: 'busy', label }));
    return () => {
      setNoticeRecorder(null);
      setBusySink(null);
    };
  }, [who]);

  // The account's notifications are kept as they change.
  useEffect(() => saveNotifications(who, notes), [who, notes]);

  // Start-up runs once per shell.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void flows.startUp();
  }, [flows]);

  // A failure to read the markers offers no return.
  useEffect(() => {
    legacyStatus().then(
      (status) => dispatch({ type: 'rollbackRead', offered: status.rollback }),
      () => {},
    );
  }, []);

  useEffect(() => onCloseRequested(() => void flows.quit()), [flows]);
  useEffect(() => onLaunchFiles(() => void flows.launchFiles()), [flows]);
  useEffect(() => onEditorMessage((m) => void editorFlows.onMessage(m)), [editorFlows]);

  // The window title follows the file name and the dirty flag; with no campaign open, it names none.
  const fileName = info?.fileName;
  const dirty = info?.dirty ?? false;
  useEffect(() => {
    const title = fileName === undefined ? 'Ruvarivedo' : windowTitle(fileName, dirty);
    document.title = title;
    setTitle(title).catch(() => {});
  }, [fileName, dirty]);

  // Step data, 400 ms after each new document information; a newer one cancels the call.
  useQuery(info ? readSteps : null, String(version), {
    delay: STEPS_DELAY_MS,
    onAnswer: (s: StepData) => dispatch({ type: 'stepsRead', data: s ?? null }),
    onFail: () => dispatch({ type: 'stepsRead', data: null }),
  });

  // The account record: at once, every five minutes and whenever the window gets the focus.
  const readAccount = useCallback(() => {
    apiUser()
      .then((a) => {
        dispatch({ type: 'accountRead', account: a });
      })
      .catch((e: unknown) => dispatch({ type: 'accountFailed', error: errorText(e) }));
  }, []);
  useEffect(() => {
    readAccount();
    const timer = setInterval(readAccount, ACCOUNT_POLL_MS);
    window.addEventListener('focus', readAccount);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', readAccount);
    };
  }, [readAccount]);

  // The lists as the cache holds them now (a sending synchronises them before it leaves).
  const readLists = useCallback(() => {
    listsStatus(key)
      .then((s) => dispatch({ type: 'listsRead', lists: s }))
      .catch(() => {});
  }, [key]);
  const afterSending = useCallback(() => {
    readAccount();
    readLists();
  }, [readAccount, readLists]);

  // A synchronisation of the account's blocklists; the status bar shows what it leaves.
  const syncLists = useCallback(async () => {
    try {
      const r = await listsSync(key, false);
      if (r && Array.isArray(r.status)) dispatch({ type: 'listsRead', lists: r.status });
    } catch (e) {
      // every known list keeps its values and shows the failure
      dispatch({ type: 'listsFailed', error: errorText(e) });
    }
    await refreshBlocks();
  }, [key, refreshBlocks]);

  // The account's blocklists, synchronised now and every fifteen minutes.
  useEffect(() => {
    const sync = syncLists;
    listsStatus(key)
      .then((s) => dispatch({ type: 'listsRead', lists: s }))
      .catch(() => {})
      .finally(() => void sync());
    const timer = setInterval(() => void sync(), LISTS_SYNC_MS);
    return () => clearInterval(timer);
  }, [key, syncLists]);

  // Shortcuts, only while no dialog backdrop is in the page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.backdrop')) return;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (mod && k === 's') {
        e.preventDefault();
        if (!homeRef.current) void flows.save(e.shiftKey);
      } else if (mod && k === 'n') {
        e.preventDefault();
        void flows.newCampaign();
      } else if (mod && k === 'o') {
        e.preventDefault();
        void flows.open();
      } else if (e.key === 'F1') {
        e.preventDefault();
        void openLink(helpHome());
      } else if (e.key === 'Escape') {
        dispatch({ type: 'backstageShown', open: false });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [flows]);

  const openDialog = (dialogKey: string | null) => dispatch({ type: 'dialogOpened', key: dialogKey });

  // Fix keys of notices, banners and checks: a page, or a named place.
  const fixAction = (fix: string) => {
    if (fix === 'newTypos') return void showTypos(true);
    const show = (key: string) => {
      showHome(false);
      dispatch({ type: 'pageShown', page: key });
    };
    const route = fixRoute(fix, ribbonDialogs);
    switch (route.kind) {
      case 'page':
        show(route.page);
        break;
      case 'show':
        if (route.page) show(route.page);
        void showTarget(route.target);
        break;
      case 'editor':
        void editorFlows.open(false);
        break;
      case 'invalid':
        void showInvalid();
        break;
      case 'typos':
        void showTypos();
        break;
      case 'credits':
        accountPage();
        break;
      case 'dialog':
        openDialog(route.key);
        break;
    }
  };

  // The probable typos, read again: the correction dialog, or the word that none is left. After an
  // import, the domains the user kept are left out.
  const showTypos = async (unkeptOnly = false) => {
    try {
      const all = (await domainsTypos()).filter((l) => l.suggestion);
      const lines = unkeptOnly ? unkeptTypos(all) : all;
      if (lines.length > 0) dispatch({ type: 'typosShown', lines });
      else showNotice(uiText('Aucune adresse ne semble mal tapée.'));
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
    showHome(false);
    dispatch({ type: 'pageShown', page: 'recipients' });
  };

  // The invalid addresses in the list: the current sort kept, every other criterion cleared.
  const showInvalid = async () => {
    const v = infoRef.current?.view;
    try {
      const next = await viewSet({
        search: '',
        state: 'invalid',
        highlight: null,
        sortBy: v?.sortBy ?? null,
        sortAsc: v?.sortAsc ?? true,
        finder: null,
      });
      applyInfo(next);
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
    showHome(false);
    dispatch({ type: 'pageShown', page: 'recipients' });
  };

  const credit = useMemo(() => (account ? creditSummary(account) : null), [account]);
  const expiring =
    credit && credit.creditsEnd && credit.alerts.some((a) => a.key === 'credits-expiring')
      ? formatCalendarDate(credit.creditsEnd)
      : null;
  const accountPage = () => void openLink(`${uiConfig.issuerUrl.replace(/\/+$/, '')}/ruvarivedo`);

  if (!info) {
    return (
      <div className="splash">
        <LoaderCircle size={28} className="spin" />
        <span className="muted">{busy ?? uiText('Préparation de la campagne…')}</span>
        <NoticeView />
        <DialogHost />
      </div>
    );
  }

  const groups = ribbonGroups(tab, home, <CreditBlock credit={credit} expiring={expiring} accountError={accountError} />, {
    newCampaign: () => void flows.newCampaign(),
    open: () => void flows.open(),
    save: () => void flows.save(false),
    preview: ribbonDialogs.has('preview') ? () => openDialog('preview') : undefined,
    accountPage,
    openDialog,
    help: () => void openLink(helpHome()),
    changeAccount: () => void flows.signOut(true),
    signOut: () => void flows.signOut(false),
    rollbackOffered,
  });
  const unread = unreadCount(notes, seen);
  const trackingAccount = info.tracking?.accountId ?? null;
  const showBackstage = (open: boolean) => dispatch({ type: 'backstageShown', open });

  return (
    <div className="app">
      <Ribbon
        tab={tab}
        onTab={(next) => dispatch({ type: 'tabChosen', tab: next })}
        onFile={() => showBackstage(true)}
        groups={groups}
        userLabel={session.onBehalfOf || session.email}
        bell={
          <NotificationBell
            list={notes}
            fileName={info.fileName}
            unread={unread}
            onOpened={() => {
              const now = new Date().toISOString();
              dispatch({ type: 'notesSeen', at: now });
              saveSeen(who, now);
            }}
            onClear={() => dispatch({ type: 'notesCleared' })}
            onAct={fixAction}
          />
        }
      />
      {home ? (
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
          onScheduled={ribbonDialogs.has('scheduled') ? () => openDialog('scheduled') : undefined}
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
            setFlush: (flush) => (flushRef.current = flush),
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
        info={home ? null : info}
        busy={busy}
        paused={paused}
        credit={credit}
        expiring={expiring}
        account={account}
        accountError={accountError}
        onCredit={accountPage}
        lists={lists && lists.length > 0 ? listsSummary(lists, trackingAccount) : null}
        onLists={ribbonDialogs.has('lists:unsub') ? () => openDialog('lists:unsub') : undefined}
      />
      {backstage && (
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
      <NoticeView onAct={fixAction} />
      <DialogHost />
    </div>
  );
}
