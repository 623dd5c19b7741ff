// The signed-in screen: ribbon, home page or five-step workspace, status bar, backstage and the
// layer of dialogs. It owns the current document information and keeps the account fresh.
import { LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import {
  apiUser,
  blocksRefresh,
  closeEditor,
  domainsTypos,
  focusEditor,
  errorText,
  legacyStatus,
  listsCheck,
  listsAdd,
  listsKey,
  listsRemove,
  listsStatus,
  listsSync,
  rowsEmails,
  type Target,
  onCloseRequested,
  onEditorMessage,
  onLaunchFiles,
  setTitle,
  steps as readSteps,
  uiConfig,
  viewSet,
} from '../bridge';
import { bannerKey, bannerPoints, PAGE_FIXES } from '../checks/banner';
import { fixRoute } from '../checks/fixRoute';
import { showTarget } from '../checks/showMe';
import { StepBanner } from '../checks/StepBanner';
import { formatCalendarDate } from '../dates';
import type { SessionActions, UserProfile } from '../screens/SessionRoot';
import { formatNumber, isPlural, uiText, uiTextIn } from '../text';
import { confirmDanger } from '../ui/dialogs';
import { DialogHost } from '../ui/dialogs';
import { useFields } from '../ui/useFields';
import { useQuery } from '../ui/useQuery';
import { NoticeView, setBusySink, setNoticeRecorder, showNotice } from '../ui/notice';
import { Backstage } from './Backstage';
import { creditSummary } from './credit';
import { makeEditorFlows } from './editorFlows';
import { makeFlows, type CloudFlows, type DocInfo, type FlowContext, type Flows } from './flows';
import { listsSummary, type ListStatus } from './listsSummary';
import { HomePage } from './HomePage';
import { pageLabel, ribbonDialogs, type TabKey } from './layout';
import { pageView } from './pages';
import { NotificationBell } from './NotificationBell';
import { addNotification, loadNotifications, loadSeen, saveNotifications, saveSeen, unreadCount } from './notifications';
import { Ribbon, ribbonGroups } from './Ribbon';
import { StatusBar } from './StatusBar';
import { checkedPoints, stepBadges, type StepData, type StepPoint } from './stepBadges';
import { StepNav } from './StepNav';
import { WhereDialog, type Place, type WhereDialogProps } from './WhereDialog';
import { ConvertNameDialog, type ConvertNameDialogProps } from '../legacy/ConvertNameDialog';
import { ConversionReport } from '../legacy/ConversionReport';
import { LegacyNotice, claimLegacyNotice, legacyNoticeDue } from '../legacy/LegacyNotice';
import type { LegacyReport } from '../bridge/generated';
import { TypoDialog, correctTypos } from '../recipients/dialogs/TypoDialog';
import type { DomainStat } from '../recipients/dialogs/domainLines';
import { helpHome, openLink } from './support';
import './shell.css';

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

interface AppShellState {
  info: DocInfo | null;
  version: number;
  docKey: number;
  page: string;
  tab: TabKey;
  home: boolean;
  backstage: boolean;
  busy: string | null;
  account: Record<string, unknown> | null;
  accountError: string | null;
  stepData: StepData | null;
  /** For each step page, the points of the banner the user hid (their identifiers joined). */
  hiddenBanner: Record<string, string>;
  paused: string | null;
  lists: ListStatus[] | null;
  /** The last checklist run and the document version it saw. */
  checked: { version: number; points: StepPoint[] } | null;
  editorOpen: boolean;
  dialog: string | null;
  /** The probable typos the correction dialog proposes, while it is open. */
  typos: DomainStat[] | null;
  where: (WhereDialogProps & { seq: number }) | null;
  convertName: (ConvertNameDialogProps & { seq: number }) | null;
  report: { source: string; report: LegacyReport; seq: number } | null;
  legacyNotice: (() => void) | null;
  notes: ReturnType<typeof loadNotifications>;
  seen: ReturnType<typeof loadSeen>;
  /** The return to the previous version is possible on this machine (asked once, as the shell is built). */
  rollbackOffered: boolean;
}

export function AppShell({ session, actions }: { session: UserProfile; actions: SessionActions }) {
  const who = session.technicalId;
  const [state, patch, set] = useFields<AppShellState>(() => ({
    info: null,
    version: 0,
    docKey: 0,
    page: 'recipients',
    tab: 'home',
    home: false,
    backstage: false,
    busy: null,
    account: null,
    accountError: null,
    stepData: null,
    hiddenBanner: {},
    paused: null,
    lists: null,
    checked: null,
    editorOpen: false,
    dialog: null,
    typos: null,
    where: null,
    convertName: null,
    report: null,
    legacyNotice: null,
    notes: loadNotifications(who),
    seen: loadSeen(who),
    rollbackOffered: false,
  }));
  const { info, version, docKey, page, tab, home, backstage, busy, account, accountError, stepData, hiddenBanner, paused, lists, checked, editorOpen, dialog, typos, where, convertName, report, legacyNotice, notes, seen, rollbackOffered } = state;
  const infoRef = useRef<DocInfo | null>(null);
  const homeRef = useRef(false);
  const editorRef = useRef(false);
  const editorDirty = useRef(false);
  // The message page's save of pending edits, while it is shown.
  const flushRef = useRef<(() => Promise<void>) | null>(null);
  const key = listsKey(who);

  const showHome = useCallback((show: boolean) => {
    homeRef.current = show;
    set.home(show);
  }, []);

  const applyInfo = useCallback((next: DocInfo) => {
    infoRef.current = next;
    patch({ info: next, version: (v) => v + 1 });
    if (next.warning) showNotice(next.warning, true);
  }, []);

  const refreshBlocks = useCallback(async () => {
    try {
      const check = await listsCheck(key);
      set.paused(check && check.pausedUntil ? String(check.unavailable ?? '') : null);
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
    async (kind: 'unsub' | 'bounce', add: boolean, domains: boolean, target: Target) => {
      try {
        const values = await rowsEmails(target, domains);
        if (!values.length) {
          showNotice(uiText('Aucune adresse valide dans la sélection.'));
          return;
        }
        const n = values.length;
        const several = isPlural(n);
        let what = uiText(domains ? (several ? '{n} domaines' : '{n} domaine') : several ? '{n} adresses' : '{n} adresse', {
          n: formatNumber(n),
        });
        if (add && domains) what += ` (${values.slice(0, 3).join(', ')}${n > 3 ? '…' : ''})`;
        const list = uiTextIn('liste', kind === 'unsub' ? 'désabonnés' : 'NPAI');
        // Masculine for domains, feminine for addresses; singular or plural.
        const form = (m: string, mp: string, f: string, fp: string) => (domains ? (several ? mp : m) : several ? fp : f);
        const values_ = { what, list };
        const confirmed = add
          ? await confirmDanger(
              uiText('Ajouter aux {list} ?', { list }),
              uiText(
                form(
                  '{what} sera ajouté à la liste des {list} de votre compte : plus aucun envoi ne lui sera fait, depuis toutes vos campagnes.',
                  '{what} seront ajoutés à la liste des {list} de votre compte : plus aucun envoi ne leur sera fait, depuis toutes vos campagnes.',
                  '{what} sera ajoutée à la liste des {list} de votre compte : plus aucun envoi ne lui sera fait, depuis toutes vos campagnes.',
                  '{what} seront ajoutées à la liste des {list} de votre compte : plus aucun envoi ne leur sera fait, depuis toutes vos campagnes.',
                ),
                values_,
              ),
              uiText('Ajouter'),
            )
          : await confirmDanger(
              uiText('Retirer des {list} ?', { list }),
              uiText(
                form(
                  '{what} sera retiré de la liste des {list} de votre compte.',
                  '{what} seront retirés de la liste des {list} de votre compte.',
                  '{what} sera retirée de la liste des {list} de votre compte.',
                  '{what} seront retirées de la liste des {list} de votre compte.',
                ),
                values_,
              ) +
                ' ' +
                uiText(
                  kind === 'unsub'
                    ? "Une adresse désabonnée a demandé à ne plus rien recevoir : la plainte d'un désabonné peut nuire fortement à votre réputation d'expéditeur."
                    : 'Un nouvel envoi vers une adresse NPAI peut nuire fortement à votre réputation d\'expéditeur.',
                ),
              uiText('Retirer'),
            );
        if (!confirmed) return;
        set.busy(uiText(add ? 'Ajout à la liste…' : 'Retrait de la liste…'));
        try {
          const r: any = add
            ? await listsAdd(key, kind, null, { entries: values })
            : await listsRemove(key, kind, null, values, n);
          if (r && Array.isArray(r.status)) set.lists(r.status);
          await refreshBlocks();
          showNotice(
            uiText(
              add
                ? form('{what} ajouté aux {list}.', '{what} ajoutés aux {list}.', '{what} ajoutée aux {list}.', '{what} ajoutées aux {list}.')
                : form('{what} retiré des {list}.', '{what} retirés des {list}.', '{what} retirée des {list}.', '{what} retirées des {list}.'),
              values_,
            ),
          );
        } finally {
          set.busy(null);
        }
      } catch (e) {
        showNotice(errorText(e), true, { level: 'error' });
      }
    },
    [key, refreshBlocks],
  );

  const applyNewDocument = useCallback(
    (next: DocInfo) => {
      applyInfo(next);
      patch({ docKey: (k) => k + 1, hiddenBanner: {}, stepData: null });
      showHome(false);
      patch({ page: 'recipients', backstage: false });
      void refreshBlocks();
    },
    [applyInfo, refreshBlocks, showHome],
  );

  const setEditor = (open: boolean) => {
    editorRef.current = open;
    set.editorOpen(open);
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
    // the flows live as long as the shell
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const flows = useMemo(() => {
    const ctx: FlowContext = {
        current: () => infoRef.current,
        applyInfo,
        applyNewDocument,
        showHome,
        homeShown: () => homeRef.current,
        closeBackstage: () => set.backstage(false),
        account: () => who,
        flush: () => flushRef.current?.() ?? Promise.resolve(),
        editorOpen: () => editorRef.current,
        closeEditor: closeEditorWindow,
        leave: (again) => (again ? actions.changeAccount() : actions.signOut()),
        askWhere: (kind, name, preferCloud) =>
          new Promise<Place | null>((resolve) =>
            set.where({
              seq: Date.now(),
              kind,
              name,
              preferCloud,
              onAnswer: (place) => {
                set.where(null);
                resolve(place);
              },
            }),
          ),
        askConvertName: (source, cloud) =>
          new Promise<string | null>((resolve) =>
            set.convertName({
              seq: Date.now(),
              source,
              cloud,
              onAnswer: (name) => {
                set.convertName(null);
                resolve(name);
              },
            }),
          ),
        showConversionReport: (source, r) => set.report({ source, report: r, seq: Date.now() }),
        showLegacyNotice: async () => {
          if (!(await legacyNoticeDue()) || !claimLegacyNotice()) return;
          await new Promise<void>((resolve) => set.legacyNotice(() => resolve));
        },
    };
    // The Cloud flows call back into the local ones (save elsewhere, the unsaved question).
    let made: Flows | null = null;
    if (cloudFlows) ctx.cloud = cloudFlows(ctx, () => made!);
    made = makeFlows(ctx);
    return made;
    // the flows live as long as the shell
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Notices land in this account's notifications; the busy label shows in the status bar.
  useEffect(() => {
    setNoticeRecorder((text, long, options) =>
      set.notes((list) => {
        const next = addNotification(list, {
          text,
          long,
          level: options.level ?? 'info',
          campaign: infoRef.current?.fileName ?? null,
          action: options.action ?? null,
        });
        saveNotifications(who, next);
        return next;
      }),
    );
    setBusySink(set.busy);
    return () => {
      setNoticeRecorder(null);
      setBusySink(null);
    };
  }, [who]);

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
      (status) => set.rollbackOffered((status as { rollback?: boolean } | null)?.rollback === true),
      () => {},
    );
  }, []);

  useEffect(() => onCloseRequested(() => void flows.quit()), [flows]);
  useEffect(() => onLaunchFiles(() => void flows.launchFiles()), [flows]);
  useEffect(() => onEditorMessage((m) => void editorFlows.onMessage(m)), [editorFlows]);

  // The window title follows the file name and the dirty flag.
  const fileName = info?.fileName;
  const dirty = info?.dirty ?? false;
  useEffect(() => {
    if (fileName === undefined) return;
    const title = windowTitle(fileName, dirty);
    document.title = title;
    setTitle(title).catch(() => {});
  }, [fileName, dirty]);

  // Step data, 400 ms after each new document information; a newer one cancels the call.
  useQuery(info ? readSteps : null, String(version), {
    delay: STEPS_DELAY_MS,
    onAnswer: (s: StepData) => set.stepData(s ?? null),
    onFail: () => set.stepData(null),
  });

  // The account record: at once, every five minutes and whenever the window gets the focus.
  const readAccount = useCallback(() => {
    apiUser()
      .then((a) => {
        patch({ account: a, accountError: null });
      })
      .catch((e: unknown) => set.accountError(errorText(e)));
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
      .then((s: unknown) => Array.isArray(s) && set.lists(s as ListStatus[]))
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
      if (r && Array.isArray(r.status)) set.lists(r.status);
    } catch (e) {
      // every known list keeps its values and shows the failure
      set.lists((known) => known && known.map((l) => ({ ...l, error: errorText(e) })));
    }
    await refreshBlocks();
  }, [key, refreshBlocks]);

  // The account's blocklists, synchronised now and every fifteen minutes.
  useEffect(() => {
    const sync = syncLists;
    listsStatus(key)
      .then((s: unknown) => Array.isArray(s) && set.lists(s as ListStatus[]))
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
        set.backstage(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [flows]);

  // Fix keys of notices, banners and checks: a page, or a named place.
  const fixAction = (fix: string) => {
    const show = (key: string) => {
      showHome(false);
      patch({ backstage: false, page: key });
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
        set.dialog(route.key);
        break;
    }
  };

  // The probable typos, read again: the correction dialog, or the word that none is left.
  const showTypos = async () => {
    try {
      const lines = ((await domainsTypos()) as DomainStat[]).filter((l) => l.suggestion);
      if (lines.length > 0) set.typos(lines);
      else showNotice(uiText('Aucune adresse ne semble mal tapée.'));
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
    showHome(false);
    patch({ backstage: false, page: 'recipients' });
  };

  // The invalid addresses in the list: the current sort kept, every other criterion cleared.
  const showInvalid = async () => {
    const v = infoRef.current?.view as { sortBy?: string | null; sortAsc?: boolean } | undefined;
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
    patch({ backstage: false, page: 'recipients' });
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

  const creditBlock = (
    <div
      className={`rb-credit${credit && credit.alerts.length > 0 ? ' warn' : ''}`}
      title={accountError ?? (credit ? [...credit.alerts.map((a) => a.text), ...credit.details].join('\n') : '')}
    >
      <span className="muted">{uiText('Crédit restant :')}</span>
      <b>{credit ? credit.label : '–'}</b>
      {expiring && <span className="small">{uiText('expire le {date}', { date: expiring })}</span>}
    </div>
  );
  const groups = ribbonGroups(tab, home, creditBlock, {
    newCampaign: () => void flows.newCampaign(),
    open: () => void flows.open(),
    save: () => void flows.save(false),
    preview: ribbonDialogs.has('preview') ? () => set.dialog('preview') : undefined,
    accountPage,
    openDialog: set.dialog,
    help: () => void openLink(helpHome()),
    changeAccount: () => void flows.signOut(true),
    signOut: () => void flows.signOut(false),
    rollbackOffered,
  });
  const unread = unreadCount(notes, seen);
  const trackingAccount = ((info.tracking as { accountId?: string } | null | undefined)?.accountId ?? null) as string | null;
  const view = pageView(page);
  const banner = bannerPoints(page, info, stepData);
  const openDialog = dialog ? ribbonDialogs.get(dialog) : undefined;

  return (
    <div className="app">
      <Ribbon
        tab={tab}
        onTab={set.tab}
        onFile={() => set.backstage(true)}
        groups={groups}
        userLabel={session.onBehalfOf || session.email}
        bell={
          <NotificationBell
            list={notes}
            fileName={info.fileName}
            unread={unread}
            onOpened={() => {
              const now = new Date().toISOString();
              set.seen(now);
              saveSeen(who, now);
            }}
            onClear={() => {
              set.notes([]);
              saveNotifications(who, []);
            }}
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
          onAllRecents={() => set.backstage(true)}
          onScheduled={ribbonDialogs.has('scheduled') ? () => set.dialog('scheduled') : undefined}
        />
      ) : (
        <div className="workspace" key={docKey}>
          <StepNav
            page={page}
            badges={stepBadges(info, stepData, checked && checked.version === version ? checked.points : null)}
            onPage={set.page}
          />
          <main className="content" data-page={page}>
            {banner.length > 0 && hiddenBanner[page] !== bannerKey(banner) && (
              <StepBanner
                key={`${page}:${bannerKey(banner)}`}
                points={banner}
                pageFixes={PAGE_FIXES[page]}
                onFix={fixAction}
                onHide={() => set.hiddenBanner((h) => ({ ...h, [page]: bannerKey(banner) }))}
              />
            )}
            {view ? (
              view({
                info,
                version,
                applyInfo,
                showNotice: (text, long) => showNotice(text, long),
                openEditor: (newMessage) => void editorFlows.open(newMessage),
                setFlush: (flush) => (flushRef.current = flush),
                email: session.email,
                fixAction,
                openPage: set.page,
                createFollowUp: async (followUp) => void (await flows.followUp(followUp)),
                listsKey: key,
                addToAccountList: key ? (k, add, domains, target) => void addToAccountList(k, add, domains, target) : undefined,
                listsChanged: () => void refreshBlocks(),
                account,
                onSent: afterSending,
                onChecked: (r) => set.checked({ version, points: checkedPoints(r) }),
                onTrackingChanged: () => void syncLists(),
              })
            ) : (
              <h1 className="page-title">{uiText(pageLabel(page))}</h1>
            )}
          </main>
        </div>
      )}
      <StatusBar
        info={info}
        busy={busy}
        paused={paused}
        credit={credit}
        expiring={expiring}
        account={account}
        accountError={accountError}
        onCredit={accountPage}
        lists={lists && lists.length > 0 ? listsSummary(lists, trackingAccount) : null}
        onLists={ribbonDialogs.has('lists:unsub') ? () => set.dialog('lists:unsub') : undefined}
      />
      {backstage && (
        <Backstage
          info={info}
          home={home}
          account={who}
          email={session.email}
          onClose={() => set.backstage(false)}
          onHome={() => void flows.closeToHome()}
          onNew={() => void flows.newCampaign()}
          onOpen={() => void flows.open()}
          onSave={(saveAs) =>
            void flows.save(saveAs).then((ok) => {
              if (ok) set.backstage(false);
            })
          }
          onSignOut={() => void flows.signOut(false)}
          onQuit={() => void flows.quit()}
          onRecent={(e) => void flows.openRecent(e)}
        />
      )}
      {openDialog?.(() => set.dialog(null), {
        info,
        campaignOpen: !home,
        applyInfo,
        refreshAccount: readAccount,
        refreshLists: readLists,
        email: session.email,
        listsKey: key,
        lists,
        setLists: set.lists,
        trackingAccount,
        listsChanged: () => void refreshBlocks(),
        openDialog: set.dialog,
        who: session,
        checkUpdate: () => void flows.update(true),
        rollback: () => void flows.rollback(),
      })}
      {typos && (
        <TypoDialog
          lines={typos}
          onClose={() => set.typos(null)}
          onFix={(fixes) => {
            set.typos(null);
            void correctTypos(fixes, (i) => applyInfo(i as DocInfo), key);
          }}
        />
      )}
      {where && <WhereDialog key={where.seq} {...where} />}
      {convertName && <ConvertNameDialog key={convertName.seq} {...convertName} />}
      {legacyNotice && (
        <LegacyNotice
          onClose={() => {
            set.legacyNotice(null);
            legacyNotice();
          }}
          onOpenCampaign={() => void flows.open()}
        />
      )}
      {report && <ConversionReport key={report.seq} source={report.source} report={report.report} onClose={() => set.report(null)} onInfo={applyInfo} />}
      {editorOpen && <div className="backdrop editor-veil" onMouseDown={() => void focusEditor()} title={uiText("Le message est ouvert dans l'éditeur.")} />}
      <NoticeView onAct={fixAction} />
      <DialogHost />
    </div>
  );
}
