// Step 4 of the workspace: who receives the campaign (tracking account, filters, colours, limit,
// field conditions, tracking), the test, now or later, the batches, the credit check, the sending
// with its progress dialog, and the history with the cancellation of scheduled sendings. The page
// reads and sends; each card is a panel of its own.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import {
  apiCheck,
  apiUser,
  batchesPlan,
  checklistRun,
  docInfo,
  errorText,
  filtersSet,
  messageOptionsGet,
  messageOptionsSet,
  sendCampaign,
  sendState,
  settingSet,
  testAddressesSet,
  trackingSet,
} from '../../bridge';
import type { Batches, DocInfo, Filters, InfoSendReply, Rule, SendReply, SendState } from '../../bridge/generated';
import type { CreditSummary } from '../../app/credit';
import { PreSendDialog } from '../../checks/PreSendDialog';
import type { ChecklistReply } from '../../checks/points';
import { fromLocalInput, toZonedIso } from '../../dates';
import { showNotice } from '../../ui/notice';
import { useQuery } from '../../ui/useQuery';
import { formatNumber, isPlural, uiText } from '../../text';
import { ConsentDialog } from '../ConsentDialog';
import { ProgressDialog } from '../ProgressDialog';
import {
  accountCaption,
  accountId,
  creditCheckLine,
  exclusionsLine,
  isBatchedPlan,
  proposedStart,
  sendResultText,
  splitAddresses,
  testResultText,
  trackingToApply,
  trackingChoices,
} from '../rules';
import { confirmSend } from './confirmSend';
import { ElsewhereDialog } from './ElsewhereDialog';
import { FiltersPanel } from './FiltersPanel';
import { HistoryPanel } from './HistoryPanel';
import { SendingPanel } from './SendingPanel';
import { initialSendState, reduceSend } from './sendState';
import { TestPanel } from './TestPanel';
import { TrackingPanel } from './TrackingPanel';

export interface SendPageProps {
  info: DocInfo;
  applyInfo(info: DocInfo): void;
  /** The account's blocklist key. */
  listsKey: string;
  /** The signed-in account's record, once read. */
  account: Record<string, unknown> | null;
  credit: CreditSummary | null;
  onSent(): Promise<void> | void;
  onTrackingChanged(): void;
  fix(key: string): void;
  /** The pre-send checks' result: the checklist's badge counts what they found last. */
  onChecked?(result: ChecklistReply): void;
}

const TRACKING_LAST = 'cor.tracking.last';
const testKey = (key: string) => `cor.testAddresses.${key}`;
const RULES_DEBOUNCE_MS = 400;
const PLAN_DEBOUNCE_MS = 200;

function readStored(key: string): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(key) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // a full or refused storage only loses the convenience
  }
}

function remembered(): string | null {
  try {
    return localStorage.getItem(TRACKING_LAST);
  } catch {
    return null;
  }
}

const longError = (e: unknown) => showNotice(errorText(e), true, { level: 'error' });

export function SendPage({ info, applyInfo, listsKey, account, credit, onSent, onTrackingChanged, fix, onChecked }: SendPageProps) {
  const [state, dispatch] = useReducer(reduceSend, listsKey, (key) => initialSendState(readStored(testKey(key))));
  const [elsewhereOpen, setElsewhereOpen] = useState(false);
  const { send, testText, storedTests, when, localAt, busy, creditResult, progress, presend, batches, plan, options, freeOffer, hlOverride, rulesDraft, consentOpen } = state;
  const busyRef = useRef(false);
  const rulesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sendRef = useRef<SendState | null>(null);

  const install = useCallback((next: SendState) => {
    sendRef.current = next;
    dispatch({ type: 'installed', send: next });
  }, []);

  const applyReply = useCallback(
    (reply: InfoSendReply) => {
      applyInfo(reply.info);
      install(reply.send);
    },
    [applyInfo, install],
  );

  // Loading.
  useQuery(sendState, 'send', {
    onAnswer: (s) => {
      sendRef.current = s;
      dispatch({ type: 'loaded', send: s });
    },
    onFail: longError,
  });
  useQuery(messageOptionsGet, 'options', {
    onAnswer: (r) => dispatch({ type: 'optionsRead', options: r.options }),
  });
  useQuery(apiUser, 'user', { onAnswer: (u) => dispatch({ type: 'offerRead', free: u.DailyLimit === undefined || u.DailyLimit === 200 }) });
  useEffect(
    () => () => {
      if (rulesTimer.current) clearTimeout(rulesTimer.current);
    },
    [],
  );

  // The selection follows the campaign's tracking account and its blocked counts.
  const trackingId = info.tracking?.accountId ?? null;
  const blockedKey = `${trackingId}|${info.counts.unsubscribed}|${info.counts.bounced}|${info.counts.redlist}`;
  const firstBlocked = useRef(blockedKey);
  useEffect(() => {
    if (firstBlocked.current === blockedKey) return;
    firstBlocked.current = blockedKey;
    sendState()
      .then(install)
      .catch(() => {});
  }, [blockedKey, install]);

  const scheduledAt = useMemo(() => {
    if (when !== 'later' || !localAt) return null;
    const d = fromLocalInput(localAt);
    return d ? toZonedIso(d) : null;
  }, [when, localAt]);

  // The batch plan, 200 ms after its inputs last changed.
  const selected = send?.selection.selected ?? 0;
  // A refused check stops standing once the account's credit covers the selection again.
  const creditCovers = !!credit && (credit.unlimited || credit.available >= Math.max(1, selected));
  useEffect(() => {
    if (creditCovers) dispatch({ type: 'creditCovered' });
  }, [creditCovers]);
  const enabled = !!batches.enabled;
  useEffect(() => {
    if (!send || !enabled) {
      dispatch({ type: 'planRead', plan: null });
      return;
    }
    const timer = setTimeout(() => {
      batchesPlan(batches, Math.max(1, selected), scheduledAt)
        .then((p) => dispatch({ type: 'planRead', plan: p }))
        .catch(() => dispatch({ type: 'planRead', plan: null }));
    }, PLAN_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [send, batches, enabled, selected, scheduledAt]);

  const accounts = useMemo(() => trackingChoices(account), [account]);

  if (!send) {
    return (
      <div className="send-page sp-loading">
        <LoaderCircle size={28} className="spin" />
      </div>
    );
  }

  const apply = trackingToApply(send.tracking, send.trackingLocked, accounts, remembered());
  const filters = send.filters;
  const colors = filters.colors ?? [];
  const later = when === 'later';

  // ---- actions

  const runBusy = async (label: string, action: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    dispatch({ type: 'busy', label });
    try {
      await action();
    } catch (e) {
      longError(e);
    } finally {
      busyRef.current = false;
      dispatch({ type: 'busy', label: null });
    }
  };

  const changeFilters = async (patch: Partial<Filters>) => {
    try {
      applyReply(await filtersSet({ ...(sendRef.current?.filters ?? filters), ...patch }));
      dispatch({ type: 'creditChecked', result: null });
    } catch (e) {
      longError(e);
    }
  };

  const highlightedOnly = hlOverride ?? colors.length > 0;
  const toggleHighlighted = (on: boolean) => {
    dispatch({ type: 'highlightedToggled', on });
    if (!on && (colors.length > 0 || filters.colorNone)) void changeFilters({ colors: [], colorNone: false });
  };

  const rules = rulesDraft?.rules ?? filters.rules ?? [];
  const anyRule = rulesDraft?.any ?? !!filters.any;
  const editRules = (next: Rule[], any: boolean) => {
    dispatch({ type: 'rulesDrafted', draft: { rules: next, any } });
    if (rulesTimer.current) clearTimeout(rulesTimer.current);
    rulesTimer.current = setTimeout(() => {
      rulesTimer.current = null;
      void changeFilters({ rules: next, any }).finally(() => {
        if (!rulesTimer.current) dispatch({ type: 'rulesDrafted', draft: null });
      });
    }, RULES_DEBOUNCE_MS);
  };

  const commitTests = async (text: string) => {
    const reply = await testAddressesSet(splitAddresses(text));
    applyReply(reply);
    if (reply.send.testAddresses.length > 0) {
      store(testKey(listsKey), JSON.stringify(reply.send.testAddresses));
      dispatch({ type: 'testsStored', addresses: reply.send.testAddresses });
    }
  };

  const chooseTracking = async (id: string) => {
    const chosen = accounts.find((a) => accountId(a) === id);
    store(TRACKING_LAST, id);
    try {
      applyReply(await trackingSet(id, chosen ? accountCaption(chosen) : null));
      onTrackingChanged();
      install(await sendState());
    } catch (e) {
      longError(e);
    }
  };

  const storeBatches = async (next: Batches) => {
    dispatch({ type: 'batchesChanged', batches: next });
    try {
      applyInfo(await settingSet('batches', next));
      const s = sendRef.current;
      if (s) install({ ...s, batches: next });
    } catch (e) {
      dispatch({ type: 'batchesRestored', batches: send.batches });
      longError(e);
    }
  };

  const checkCredit = () =>
    runBusy(uiText('Vérification…'), async () => {
      dispatch({ type: 'creditChecked', result: creditCheckLine(await apiCheck(Math.max(1, selected), scheduledAt)) });
      // the ribbon shows the credit the server just counted
      onSent();
    });

  const testSend = () =>
    runBusy(uiText('Envoi du test…'), async () => {
      try {
        await commitTests(testText);
      } catch (e) {
        longError(e);
      }
      dispatch({ type: 'progress', kind: { test: true, scheduled: false } });
      let reply: SendReply;
      try {
        reply = await sendCampaign('test', null, null, apply.id);
      } catch (e) {
        onSent();
        throw e;
      } finally {
        dispatch({ type: 'progress', kind: null });
      }
      applyReply(reply);
      // The banners say the test went before the notice does.
      await onSent();
      const r = reply.result;
      // A test that stopped on a failure says so, as a failure.
      if (r.error) showNotice(r.error, true, { level: r.cancelled ? 'info' : 'error' });
      else showNotice(testResultText(r));
    });

  const askPresend = (result: ChecklistReply) =>
    new Promise<boolean>((resolve) => dispatch({ type: 'presendAsked', ask: { result, resolve } }));

  const realSend = async () => {
    if (later && !scheduledAt) {
      showNotice(uiText("Choisissez la date et l'heure de l'envoi planifié."));
      return;
    }
    let checks: ChecklistReply | undefined;
    await runBusy(uiText('Vérifications avant envoi…'), async () => {
      checks = await checklistRun(scheduledAt);
    });
    if (!checks) return;
    onChecked?.(checks);
    if (checks.errors > 0 || checks.warnings > 0) {
      if (!(await askPresend(checks))) return;
    }
    const batched = isBatchedPlan(enabled, plan);
    const go = await confirmSend({ selected, subject: info.message.subject ?? '', scheduledAt, plan: batched ? plan : null, credit });
    if (!go) return;
    await runBusy(uiText('Envoi de la campagne…'), async () => {
      dispatch({ type: 'progress', kind: { test: false, scheduled: !!scheduledAt || batched } });
      let reply: SendReply;
      try {
        reply = await sendCampaign('real', scheduledAt, listsKey, apply.id);
      } catch (e) {
        dispatch({ type: 'progress', kind: null });
        // some requests may have gone before the failure: the credit is read again
        onSent();
        let asked = false;
        try {
          const next = await sendState();
          install(next);
          applyInfo(await docInfo());
          // A sending found on the service: its own dialog asks, in place of the failure's line.
          asked = !!next.elsewhere;
          if (asked) setElsewhereOpen(true);
        } catch {
          // the failure below says what happened
        }
        if (asked) return;
        throw e;
      }
      dispatch({ type: 'progress', kind: null });
      applyReply(reply);
      dispatch({ type: 'creditChecked', result: null });
      onSent();
      const r = reply.result;
      showNotice(sendResultText(r), true, {
        level: r.error && !r.cancelled ? 'error' : 'info',
        action: { label: uiText('Voir les résultats'), fix: 'page:detailed' },
      });
    });
  };

  const dailyLimit = account ? account.DailyLimit : undefined;
  const forcedBanner = freeOffer || dailyLimit === 200;
  const toggleBanner = async (on: boolean) => {
    if (!options) return;
    const previous = options;
    const next = { ...options, showRovureLogo: on };
    dispatch({ type: 'optionsRead', options: next });
    try {
      applyInfo(await messageOptionsSet(next));
    } catch (e) {
      dispatch({ type: 'optionsRead', options: previous });
      longError(e);
    }
  };

  // ---- drawing

  const showTracking = accounts.length > 1 || !!send.tracking;
  const busyNow = busy !== null;
  const closePresend = (go: boolean) => {
    presend?.resolve(go);
    dispatch({ type: 'presendAsked', ask: null });
  };

  return (
    <div className="send-page">
      <header className="sp-head">
        <div>
          <h1>{uiText('Filtres & envoi')}</h1>
          <p className="muted">{uiText('Choisissez qui reçoit la campagne, et quand.')}</p>
        </div>
        <div className="sp-count">
          <span className="sp-big">{formatNumber(selected)}</span>
          <span>{isPlural(selected) ? uiText('destinataires retenus') : uiText('destinataire retenu')}</span>
          <span className="small muted">{exclusionsLine(send.selection, info.counts.total)}</span>
        </div>
      </header>

      {showTracking && <TrackingPanel send={send} accounts={accounts} apply={apply} onChoose={(id) => void chooseTracking(id)} />}

      <FiltersPanel
        info={info}
        send={send}
        highlightedOnly={highlightedOnly}
        rules={rules}
        anyRule={anyRule}
        changeFilters={changeFilters}
        onHighlighted={toggleHighlighted}
        onRules={editRules}
        onConsent={() => dispatch({ type: 'consentShown', open: true })}
      />

      <TestPanel
        testText={testText}
        storedTests={storedTests}
        disabled={send.blockers.length > 0 || busyNow}
        onType={(text) => dispatch({ type: 'testTyped', text })}
        onCommit={(text) => void commitTests(text).catch(longError)}
        onSend={() => void testSend()}
      />

      <SendingPanel
        when={when}
        localAt={localAt}
        scheduledAt={scheduledAt}
        batches={batches}
        plan={plan}
        selected={selected}
        options={options}
        forcedBanner={forcedBanner}
        blockers={send.blockers}
        creditResult={creditResult}
        busy={busy}
        onWhen={(next) => dispatch({ type: 'whenChosen', when: next, proposed: proposedStart(Date.now()) })}
        onStart={(at) => dispatch({ type: 'startTyped', localAt: at })}
        onBatches={(next) => void storeBatches(next)}
        onBanner={(on) => void toggleBanner(on)}
        onCheckCredit={() => void checkCredit()}
        onSend={() => void realSend()}
      />

      <HistoryPanel send={send} busyNow={busyNow} runBusy={runBusy} applyReply={applyReply} />

      {consentOpen && (
        <ConsentDialog
          send={send}
          html={info.message.html ?? ''}
          onReply={applyReply}
          onEditor={() => fix('editor')}
          onClose={() => dispatch({ type: 'consentShown', open: false })}
        />
      )}
      {presend && (
        <PreSendDialog
          result={presend.result}
          onContinue={() => closePresend(true)}
          onClose={() => closePresend(false)}
          onFix={(key) => {
            closePresend(false);
            fix(key);
          }}
        />
      )}
      {elsewhereOpen && send.elsewhere && (
        <ElsewhereDialog
          question={send.elsewhere}
          onReply={applyReply}
          onRecovered={(recovered) => {
            applyInfo(recovered);
            void sendState().then(install, longError);
          }}
          onMarkByHand={() => fix('recipients')}
          onSendAnyway={() => void realSend()}
          onClose={() => setElsewhereOpen(false)}
        />
      )}
      {progress && <ProgressDialog kind={progress} />}
    </div>
  );
}
