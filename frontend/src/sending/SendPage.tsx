// Step 4 of the workspace: who receives the campaign (tracking account, filters, colours, limit,
// field conditions, tracking), the test, now or later, the batches, the credit check, the sending
// with its progress dialog, and the history with the cancellation of scheduled sendings.
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { CircleAlert, CircleCheck, LoaderCircle, TriangleAlert } from 'lucide-react';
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
  messagePreview,
  scheduledCancel,
  sendCampaign,
  sendState,
  settingSet,
  testAddressesSet,
  trackingSet,
} from '../bridge';
import type {
  Batches,
  BatchesPlanReply,
  DocInfo,
  Filters,
  InfoSendReply,
  MessageOptions,
  Rule,
  SendReply,
  SendState,
  SendingRow,
} from '../bridge/generated';
import type { CreditSummary } from '../app/credit';
import { PreSendDialog } from '../checks/PreSendDialog';
import type { ChecklistResult } from '../checks/points';
import { formatDateTime, fromLocalInput, toZonedIso, zoneLabel } from '../dates';
import { ConstraintsEditor } from '../recipients/ConstraintsEditor';
import { countMistyped } from '../recipients/typos';
import { HIGHLIGHT_CODES, highlightName } from '../recipients/states';
import { askUser } from '../ui/dialogs';
import { showNotice } from '../ui/notice';
import { useFields } from '../ui/useFields';
import { useQuery } from '../ui/useQuery';
import { formatNumber, isPlural, pluralText, uiText } from '../text';
import { ConsentDialog, ConsentLine } from './ConsentDialog';
import { NumberField } from './NumberField';
import { ProgressDialog, type ProgressKind } from './ProgressDialog';
import {
  UNITS,
  accountCaption,
  accountId,
  confirmation,
  creditCheckLine,
  exclusionsLine,
  intervalForUnit,
  intervalShown,
  intervalUnit,
  isBatchedPlan,
  kindLabel,
  planLine,
  proposedStart,
  sendButtonLabel,
  sendResultText,
  splitAddresses,
  statusLabel,
  stillToCome,
  testResultText,
  trackingToApply,
  type TrackingChoice,
} from './rules';

export interface SendPageProps {
  info: DocInfo;
  applyInfo(info: DocInfo): void;
  /** The account's blocklist key. */
  listsKey: string;
  /** The signed-in account's record, once read. */
  account: Record<string, unknown> | null;
  credit: CreditSummary | null;
  onSent(): void;
  onTrackingChanged(): void;
  fix(key: string): void;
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

const longError = (e: unknown) => showNotice(errorText(e), true, { level: 'error' });


interface SendPageState {
  send: SendState | null;
  testText: string;
  storedTests: string[];
  when: 'now' | 'later';
  localAt: string;
  busy: string | null;
  creditResult: { ok: boolean; text: string } | null;
  progress: ProgressKind | null;
  presend: { result: ChecklistResult; resolve(go: boolean): void } | null;
  batches: Batches;
  plan: BatchesPlanReply | null;
  options: MessageOptions | null;
  freeOffer: boolean;
  hlOverride: boolean | null;
  rulesDraft: { rules: Rule[]; any: boolean } | null;
  consentOpen: boolean;
}

export function SendPage({ info, applyInfo, listsKey, account, credit, onSent, onTrackingChanged, fix }: SendPageProps) {
  const [state, patch, set] = useFields<SendPageState>(() => ({
    send: null,
    testText: '',
    storedTests: readStored(testKey(listsKey)),
    when: 'now',
    localAt: '',
    busy: null,
    creditResult: null,
    progress: null,
    presend: null,
    batches: { enabled: false, size: 1000, intervalMinutes: 60 },
    plan: null,
    options: null,
    freeOffer: false,
    hlOverride: null,
    rulesDraft: null,
    consentOpen: false,
  }));
  const { send, testText, storedTests, when, localAt, busy, creditResult, progress, presend, batches, plan, options, freeOffer, hlOverride, rulesDraft, consentOpen } = state;
  const busyRef = useRef(false);
  const rulesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sendRef = useRef<SendState | null>(null);

  const install = useCallback((next: SendState) => {
    sendRef.current = next;
    patch({ send: next, batches: next.batches });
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
      install(s);
      set.testText(s.testAddresses.join('\n'));
    },
    onFail: longError,
  });
  useQuery(messageOptionsGet, 'options', {
    onAnswer: (r) => set.options(((r as { options?: MessageOptions }).options ?? null) as MessageOptions | null),
  });
  useQuery(apiUser, 'user', { onAnswer: (u) => set.freeOffer(u.DailyLimit === undefined || u.DailyLimit === 200) });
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
    if (creditCovers) set.creditResult((r) => (r && !r.ok ? null : r));
  }, [creditCovers]);
  const enabled = !!batches.enabled;
  useEffect(() => {
    if (!send || !enabled) {
      set.plan(null);
      return;
    }
    const timer = setTimeout(() => {
      batchesPlan(batches, Math.max(1, selected), scheduledAt)
        .then(set.plan)
        .catch(() => set.plan(null));
    }, PLAN_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [send, batches, enabled, selected, scheduledAt]);

  const accounts = useMemo(
    () => (Array.isArray(account?.TrackingAccounts) ? (account.TrackingAccounts as TrackingChoice[]) : []),
    [account],
  );
  const remembered = (() => {
    try {
      return localStorage.getItem(TRACKING_LAST);
    } catch {
      return null;
    }
  })();

  if (!send) {
    return (
      <div className="send-page sp-loading">
        <LoaderCircle size={28} className="spin" />
      </div>
    );
  }

  const locked = send.trackingLocked;
  const apply = trackingToApply(send.tracking, locked, accounts, remembered);
  const filters = send.filters;
  const colors = filters.colors ?? [];
  const blockers = send.blockers;
  const later = when === 'later';

  // ---- actions

  const runBusy = async (label: string, action: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    set.busy(label);
    try {
      await action();
    } catch (e) {
      longError(e);
    } finally {
      busyRef.current = false;
      set.busy(null);
    }
  };

  const changeFilters = async (patch: Partial<Filters>) => {
    try {
      applyReply(await filtersSet({ ...(sendRef.current?.filters ?? filters), ...patch }));
      set.creditResult(null);
    } catch (e) {
      longError(e);
    }
  };

  const toggleDuplicates = async (on: boolean) => {
    if (on) {
      const answer = await askUser({
        title: uiText('Envoyer aussi aux doublons ?'),
        warning: true,
        text: [
          uiText(
            'Certaines adresses figurent plusieurs fois dans la liste : chaque ligne recevrait le message, donc la même personne le recevrait plusieurs fois.',
          ),
          uiText(
            "C'est une mauvaise idée : recevoir plusieurs fois le même message agace, pousse à se désabonner ou à signaler le message comme spam. Ces plaintes nuisent à la réputation de votre domaine et à l'arrivée en boîte de réception de toutes vos campagnes.",
          ),
          uiText(
            'En cas de plainte, vous devrez pouvoir expliquer pourquoi cette personne a reçu le message plusieurs fois. Ne le faites que si chaque ligne correspond à un message réellement différent pour elle (un dossier, un contrat, un enfant inscrit…).',
          ),
        ].join('\n\n'),
        buttons: [
          { id: 'ok', label: uiText('Envoyer aussi aux doublons'), danger: true },
          { id: 'cancel', label: uiText('Annuler') },
        ],
      });
      if (answer !== 'ok') return;
    }
    await changeFilters({ allowDuplicates: on });
  };

  const highlightedOnly = hlOverride ?? colors.length > 0;
  const toggleHighlighted = (on: boolean) => {
    set.hlOverride(on);
    if (!on && (colors.length > 0 || filters.colorNone)) void changeFilters({ colors: [], colorNone: false });
  };
  const toggleColor = (code: number) => {
    const next = colors.includes(code) ? colors.filter((c) => c !== code) : [...colors, code].sort((a, b) => a - b);
    void changeFilters({ colors: next });
  };

  const rules = rulesDraft?.rules ?? filters.rules ?? [];
  const anyRule = rulesDraft?.any ?? !!filters.any;
  const editRules = (next: Rule[], any: boolean) => {
    set.rulesDraft({ rules: next, any });
    if (rulesTimer.current) clearTimeout(rulesTimer.current);
    rulesTimer.current = setTimeout(() => {
      rulesTimer.current = null;
      void changeFilters({ rules: next, any }).finally(() => {
        if (!rulesTimer.current) set.rulesDraft(null);
      });
    }, RULES_DEBOUNCE_MS);
  };

  const commitTests = async (text: string) => {
    const reply = await testAddressesSet(splitAddresses(text));
    applyReply(reply);
    if (reply.send.testAddresses.length > 0) {
      store(testKey(listsKey), JSON.stringify(reply.send.testAddresses));
      set.storedTests(reply.send.testAddresses);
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
    patch({ batches: next, creditResult: null });
    try {
      applyInfo(await settingSet('batches', next));
      const s = sendRef.current;
      if (s) install({ ...s, batches: next });
    } catch (e) {
      set.batches(send.batches);
      longError(e);
    }
  };

  const interval = batches.intervalMinutes ?? 60;
  const unit = intervalUnit(interval);

  const chooseWhen = (next: 'now' | 'later') => {
    patch({ when: next, creditResult: null, ...(next === 'later' && !localAt ? { localAt: proposedStart(Date.now()) } : {}) });
  };

  const checkCredit = () =>
    runBusy(uiText('Vérification…'), async () => {
      set.creditResult(creditCheckLine(await apiCheck(Math.max(1, selected), scheduledAt)));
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
      set.progress({ test: true, scheduled: false });
      let reply: SendReply;
      try {
        reply = await sendCampaign('test', null, null, apply.id);
      } catch (e) {
        onSent();
        throw e;
      } finally {
        set.progress(null);
      }
      applyReply(reply);
      onSent();
      const r = reply.result;
      // A test that stopped on a failure says so, as a failure.
      if (r.error) showNotice(r.error, true, { level: r.cancelled ? 'info' : 'error' });
      else showNotice(testResultText(r));
    });

  // The subject as the first recipient will read it: its merge tags filled by the preview.
  const shownSubject = async (subject: string) => {
    if (!subject.includes('{{')) return subject;
    try {
      return (await messagePreview(0))?.subject ?? subject;
    } catch {
      return subject;
    }
  };

  const askPresend = (result: ChecklistResult) => new Promise<boolean>((resolve) => set.presend({ result, resolve }));

  const realSend = async () => {
    if (later && !scheduledAt) {
      showNotice(uiText("Choisissez la date et l'heure de l'envoi planifié."));
      return;
    }
    let checks: ChecklistResult | undefined;
    await runBusy(uiText('Vérifications avant envoi…'), async () => {
      checks = (await checklistRun(scheduledAt)) as ChecklistResult;
    });
    if (!checks) return;
    if (checks.errors > 0 || checks.warnings > 0) {
      if (!(await askPresend(checks))) return;
    }
    const batched = isBatchedPlan(enabled, plan);
    const slots = batched ? plan.slots : [];
    const ask = confirmation({
      selected,
      subject: await shownSubject(info.message.subject ?? ''),
      date: scheduledAt ? formatDateTime(scheduledAt) : null,
      batches: slots.length,
      last: slots.length ? formatDateTime(slots[slots.length - 1].at ?? null) : '',
      credit: credit ? { available: credit.available, unlimited: credit.unlimited, label: credit.label } : null,
    });
    const typos = await countMistyped();
    const answer = await askUser({
      title: ask.title,
      text: ask.text,
      alert:
        typos > 0
          ? pluralText(
              typos,
              "{n} adresse semble mal tapée : elle partira vers un domaine qui ne la reçoit pas. Pour la corriger d'abord : Destinataires, « Vérifier / nettoyer ».",
              "{n} adresses semblent mal tapées : elles partiront vers des domaines qui ne les reçoivent pas. Pour les corriger d'abord : Destinataires, « Vérifier / nettoyer ».",
              { n: formatNumber(typos) },
            )
          : null,
      warning: true,
      buttons: [
        { id: 'go', label: ask.button, primary: true },
        { id: 'cancel', label: uiText('Annuler') },
      ],
      focus: 'cancel',
    });
    if (answer !== 'go') return;
    await runBusy(uiText('Envoi de la campagne…'), async () => {
      set.progress({ test: false, scheduled: !!scheduledAt || batched });
      let reply: SendReply;
      try {
        reply = await sendCampaign('real', scheduledAt, listsKey, apply.id);
      } catch (e) {
        set.progress(null);
        // some requests may have gone before the failure: the credit is read again
        onSent();
        try {
          install(await sendState());
          applyInfo(await docInfo());
        } catch {
          // the failure below says what happened
        }
        throw e;
      }
      set.progress(null);
      applyReply(reply);
      set.creditResult(null);
      onSent();
      const r = reply.result;
      showNotice(sendResultText(r), true, {
        level: r.error && !r.cancelled ? 'error' : 'info',
        action: { label: uiText('Voir les résultats'), fix: 'page:detailed' },
      });
    });
  };

  const cancelOne = async (row: SendingRow) => {
    const answer = await askUser({
      title: uiText("Annuler l'envoi planifié ?"),
      text: uiText("L'envoi « {name} » prévu le {date} ne partira pas.", {
        name: row.campaignName,
        date: formatDateTime(row.scheduledFor ?? null, 'short', '?'),
      }),
      warning: true,
      buttons: [
        { id: 'ok', label: uiText("Annuler l'envoi"), danger: true },
        { id: 'keep', label: uiText('Garder') },
      ],
    });
    if (answer !== 'ok' || !row.apiSendingId) return;
    const id = row.apiSendingId;
    await runBusy(uiText('Annulation…'), async () => applyReply(await scheduledCancel(id)));
  };

  const toCome = send.sendings.filter((r) => stillToCome(r) && !!r.apiSendingId);
  const cancelAll = async () => {
    const emails = toCome.reduce((sum, r) => sum + (r.nbOk ?? 0), 0);
    const n = toCome.length;
    const answer = await askUser({
      title: uiText('Annuler les tranches à venir ?'),
      text: pluralText(
        n,
        '{n} tranche planifiée ne partira pas ({emails}). Ses destinataires redeviendront « pas encore envoyés ».',
        '{n} tranches planifiées ne partiront pas ({emails}). Leurs destinataires redeviendront « pas encore envoyés ».',
        { emails: pluralText(emails, '{n} e-mail', '{n} e-mails') },
      ),
      warning: true,
      buttons: [
        { id: 'ok', label: uiText('Annuler les tranches'), danger: true },
        { id: 'keep', label: uiText('Garder') },
      ],
    });
    if (answer !== 'ok') return;
    await runBusy(uiText('Annulation…'), async () => {
      for (const row of toCome) applyReply(await scheduledCancel(row.apiSendingId as string));
    });
  };

  const dailyLimit = account ? account.DailyLimit : undefined;
  const forcedBanner = freeOffer || dailyLimit === 200;
  const toggleBanner = async (on: boolean) => {
    if (!options) return;
    const previous = options;
    const next = { ...options, showRovureLogo: on };
    set.options(next);
    try {
      applyInfo(await messageOptionsSet(next));
    } catch (e) {
      set.options(previous);
      longError(e);
    }
  };

  // ---- drawing

  const s = send.selection;
  const total = info.counts.total;
  const planInfo = enabled ? planLine(plan, selected) : null;
  const showTracking = accounts.length > 1 || !!send.tracking;
  const batchedHistory = send.sendings.some((r) => r.batchCount !== null && r.batchCount !== undefined);
  const busyNow = busy !== null;

  const trackingCard: ReactNode = showTracking && (
    <section className="card sp-card" data-show="tracking">
      <h2>{uiText('Liste des désabonnés à appliquer')}</h2>
      {apply.foreign && locked && send.tracking ? (
        <div className="banner warn">
          {uiText(
            "Cette campagne a été démarrée avec la liste des désabonnés « {name} » (compte de tracking), qui n'existe pas sur le compte connecté : elle ne peut être poursuivie qu'avec elle.",
            { name: send.tracking.caption || send.tracking.accountId },
          )}
        </div>
      ) : (
        <div className="sp-tracking">
          <select
            aria-label={uiText('Liste des désabonnés à appliquer')}
            value={apply.id ?? ''}
            disabled={locked || accounts.length < 2}
            onChange={(e) => void chooseTracking(e.target.value)}
          >
            {accounts.map((a) => (
              <option key={accountId(a)} value={accountId(a)}>
                {accountCaption(a)}
              </option>
            ))}
          </select>
          <p className="small muted">
            {locked
              ? uiText('Campagne démarrée avec cette liste des désabonnés (compte de tracking) : elle se poursuit avec elle, statistiques comprises.')
              : uiText(
                  "Ses adresses sont écartées de l'envoi, et les statistiques suivies sur ce compte de tracking. Le choix est figé au premier envoi.",
                )}
            {apply.foreign &&
              send.tracking &&
              ' ' +
                uiText("La liste enregistrée dans la campagne (« {name} ») n'existe pas sur le compte connecté : c'est celle-ci qui sera appliquée.", {
                  name: send.tracking.caption || send.tracking.accountId,
                })}
          </p>
        </div>
      )}
    </section>
  );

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
          <span className="small muted">{exclusionsLine(s, total)}</span>
        </div>
      </header>

      {trackingCard}

      <section className="card sp-card" data-show="filters">
        <h2>{uiText('Filtres')}</h2>
        <label className="sp-check">
          <input type="checkbox" checked disabled />
          {uiText('Écarter les adresses invalides (toujours)')}
        </label>
        <label
          className="sp-check"
          title={uiText(
            'Obligatoire : un message à une personne désabonnée ou à une adresse en erreur est illégal ou nuit à la délivrabilité de toutes vos campagnes.',
          )}
        >
          <input type="checkbox" checked disabled />
          {uiText('Écarter les désabonnés, les NPAI et la liste rouge (toujours)')}
        </label>
        <label className="sp-check" data-show="allowDuplicates">
          <input type="checkbox" checked={!!filters.allowDuplicates} onChange={(e) => void toggleDuplicates(e.target.checked)} />
          {uiText('Envoyer aussi aux doublons (une même adresse sur plusieurs lignes)')}
        </label>
        <label className="sp-check">
          <input type="checkbox" checked={highlightedOnly} onChange={(e) => toggleHighlighted(e.target.checked)} />
          {uiText("N'envoyer qu'aux lignes surlignées")}
        </label>
        {highlightedOnly && (
          <div className="sp-colors">
            {HIGHLIGHT_CODES.map((code) => {
              const name = highlightName(code, info.highlightLabels);
              return (
                <button
                  key={code}
                  className={`sp-swatch${colors.includes(code) ? ' on' : ''}`}
                  style={{ background: `var(--hl-${code})` }}
                  title={name}
                  aria-label={name}
                  aria-pressed={colors.includes(code)}
                  onClick={() => toggleColor(code)}
                />
              );
            })}
            {colors.length > 0 ? (
              <label className="sp-check">
                <input type="checkbox" checked={!!filters.colorNone} onChange={(e) => void changeFilters({ colorNone: e.target.checked })} />
                {uiText('et aux lignes sans surlignage')}
              </label>
            ) : (
              <span className="small muted">{uiText('Choisissez une ou plusieurs couleurs : sans couleur choisie, toute la liste est envoyée.')}</span>
            )}
          </div>
        )}
        <label className="sp-check">
          <input
            type="checkbox"
            checked={filters.limit !== null && filters.limit !== undefined}
            onChange={(e) => void changeFilters({ limit: e.target.checked ? 1000 : null })}
          />
          <span>
            {(() => {
              const [before, after] = uiText("Limiter l'envoi aux {field} premiers destinataires").split('{field}');
              return (
                <>
                  {before}
                  <NumberField
                    label={uiText('Nombre de destinataires')}
                    value={filters.limit ?? 1000}
                    disabled={filters.limit === null || filters.limit === undefined}
                    onCommit={(n) => void changeFilters({ limit: n })}
                  />
                  {after}
                </>
              );
            })()}
          </span>
        </label>
        <div className="sp-rules">
          <span>{uiText("N'envoyer qu'aux lignes qui remplissent ces conditions :")}</span>
          <ConstraintsEditor columns={info.columns} rules={rules} any={anyRule} onChange={editRules} />
        </div>
        <label className="sp-check">
          <input type="checkbox" checked={filters.trackEmails !== false} onChange={(e) => void changeFilters({ trackEmails: e.target.checked })} />
          {uiText('Suivre les ouvertures et les clics')}
        </label>
        {filters.trackEmails !== false && <ConsentLine send={send} onOpen={() => set.consentOpen(true)} />}
      </section>

      <section className="card sp-card">
        <h2>{uiText('Envoi de test')}</h2>
        <label className="sp-field">
          <span>{uiText('Adresses de test, une par ligne')}</span>
          <textarea
            rows={3}
            value={testText}
            placeholder={'prenom.nom@exemple.fr\nautre.adresse@exemple.fr'}
            onChange={(e) => set.testText(e.target.value)}
            onBlur={() => void commitTests(testText).catch(longError)}
          />
        </label>
        {testText.trim() === '' && storedTests.length > 0 && (
          <p className="small">
            {uiText('Vos adresses de test habituelles : {addresses}', { addresses: storedTests.join(', ') })}{' '}
            <button
              className="btn-link"
              onClick={() => {
                const text = storedTests.join('\n');
                set.testText(text);
                void commitTests(text).catch(longError);
              }}
            >
              {uiText('Les reprendre')}
            </button>
          </p>
        )}
        <div className="sp-actions">
          <button className="btn" data-show="testSend" disabled={blockers.length > 0 || busyNow} onClick={() => void testSend()}>
            {uiText('Envoyer le test')}
          </button>
        </div>
        <p className="small muted">
          {uiText(
            "Le test part à ces adresses, avec les valeurs du premier destinataire retenu pour les champs de fusion. Il n'est pas suivi et ne compte pas comme « déjà envoyé ».",
          )}
        </p>
      </section>

      <section className="card sp-card sp-send-card">
        <h2>{uiText('Envoi')}</h2>
        <div className="sp-grid">
          <span className="sp-label">{uiText('Quand')}</span>
          <div>
            <label className="sp-radio">
              <input type="radio" name="sp-when" checked={!later} onChange={() => chooseWhen('now')} />
              {uiText('Maintenant')}
            </label>
            <label className="sp-radio">
              <input type="radio" name="sp-when" checked={later} onChange={() => chooseWhen('later')} />
              {uiText('Planifier')}
            </label>
            {later && (
              <>
                <input
                  type="datetime-local"
                  aria-label={uiText("Date et heure de l'envoi")}
                  value={localAt}
                  onChange={(e) => {
                    patch({ localAt: e.target.value, creditResult: null });
                  }}
                />
                <div className="small muted">{uiText('Fuseau horaire : {zone}', { zone: zoneLabel() })}</div>
              </>
            )}
          </div>
          <span className="sp-label">{uiText('Découpage')}</span>
          <div data-show="batches">
            <label className="sp-check">
              <input type="checkbox" checked={enabled} onChange={(e) => void storeBatches({ ...batches, enabled: e.target.checked })} />
              {uiText('Envoyer par tranches')}
            </label>
            {enabled && (
              <div className="sp-batches">
                {(() => {
                  const text = uiText('de {size} e-mails, espacées de {interval} {unit}');
                  const parts: Record<string, ReactNode> = {
                    size: (
                      <NumberField
                        key="size"
                        label={uiText('Taille des tranches')}
                        value={batches.size ?? 1000}
                        onCommit={(n) => void storeBatches({ ...batches, size: n })}
                      />
                    ),
                    interval: (
                      <NumberField
                        key="interval"
                        label={uiText('Espacement des tranches')}
                        value={intervalShown(interval, unit)}
                        onCommit={(n) => void storeBatches({ ...batches, intervalMinutes: n * unit })}
                      />
                    ),
                    unit: (
                      <select
                        key="unit"
                        aria-label={uiText("Unité de l'espacement")}
                        value={unit}
                        onChange={(e) => void storeBatches({ ...batches, intervalMinutes: intervalForUnit(interval, unit, Number(e.target.value)) })}
                      >
                        {UNITS.map((u) => (
                          <option key={u.minutes} value={u.minutes}>
                            {uiText(u.label)}
                          </option>
                        ))}
                      </select>
                    ),
                  };
                  return text.split(/(\{size\}|\{interval\}|\{unit\})/).map((piece, i) => {
                    const m = /^\{(size|interval|unit)\}$/.exec(piece);
                    return m ? parts[m[1]] : <span key={i}>{piece}</span>;
                  });
                })()}
                {planInfo && <p className={`small${planInfo.error ? ' ko' : ' muted'}`}>{planInfo.text}</p>}
              </div>
            )}
          </div>
          {options && (
            <>
              <span className="sp-label">{uiText('Bandeau')}</span>
              <div>
                <label className="sp-check">
                  <input
                    type="checkbox"
                    checked={!!options.showRovureLogo || forcedBanner}
                    disabled={forcedBanner}
                    onChange={(e) => void toggleBanner(e.target.checked)}
                  />
                  {uiText('Ajouter « Envoyé avec Ruvarivedo » au bas du message')}
                </label>
                {forcedBanner && <span className="small muted"> {uiText("Toujours ajouté avec l'offre gratuite.")}</span>}
              </div>
            </>
          )}
        </div>
        {blockers.length > 0 && (
          <div className="sp-blockers">
            <b>{uiText("À régler avant d'envoyer")}</b>
            <ul>
              {blockers.map((b) => (
                <li key={b}>
                  <CircleAlert size={14} className="ico-ko" /> {b}
                </li>
              ))}
            </ul>
          </div>
        )}
        {creditResult && (
          <p className={`sp-credit ${creditResult.ok ? 'ok' : 'ko'}`}>
            {creditResult.ok ? <CircleCheck size={14} /> : <TriangleAlert size={14} />} {creditResult.text}
          </p>
        )}
        <div className="sp-actions">
          <button className="btn" disabled={selected === 0 || busyNow || (later && !scheduledAt)} onClick={() => void checkCredit()}>
            {uiText('Vérifier le crédit')}
          </button>
          <span className="spacer" />
          {busy && (
            <span className="sp-busy">
              <LoaderCircle size={14} className="spin" /> {busy}
            </span>
          )}
          <button className="btn btn-primary btn-big" disabled={blockers.length > 0 || selected === 0 || busyNow} onClick={() => void realSend()}>
            {sendButtonLabel(selected, later)}
          </button>
        </div>
      </section>

      <section className="card sp-card">
        <div className="card-head">
          <h2>{uiText('Historique des envois')}</h2>
          {toCome.length > 1 && (
            <button className="btn btn-small" disabled={busyNow} onClick={() => void cancelAll()}>
              {uiText('Annuler les {n} tranches à venir', { n: formatNumber(toCome.length) })}
            </button>
          )}
        </div>
        {send.sendings.length === 0 ? (
          <p className="muted">{uiText('Aucun envoi pour cette campagne.')}</p>
        ) : (
          <table className="sp-history">
            <thead>
              <tr>
                <th>{uiText('Date')}</th>
                <th>{uiText('Type')}</th>
                {batchedHistory && <th>{uiText('Tranche')}</th>}
                <th>{uiText('Statut')}</th>
                <th className="num">{uiText('Demandés')}</th>
                <th className="num">{uiText('Acceptés')}</th>
                <th className="num">{uiText('Filtrés')}</th>
                <th className="num">{uiText('Invalides')}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {send.sendings.map((r) => {
                const coming = stillToCome(r);
                const count = (n: number | null | undefined) => (n === null || n === undefined ? '–' : formatNumber(n));
                return (
                  <tr key={r.id} title={r.error || r.campaignName}>
                    <td>
                      {formatDateTime(r.requestedAt || null, 'short', '–')}
                      {r.status === 'scheduled' && r.scheduledFor && (
                        <span className="small muted"> {uiText('(prévu le {date})', { date: formatDateTime(r.scheduledFor) })}</span>
                      )}
                    </td>
                    <td>{kindLabel(r.kind)}</td>
                    {batchedHistory && <td>{r.batchIndex && r.batchCount ? `${r.batchIndex}/${r.batchCount}` : ''}</td>}
                    <td className={r.status === 'error' || r.status === 'partial' ? 'ko' : coming ? 'accent' : ''}>{statusLabel(r)}</td>
                    <td className="num">{count(r.nbRequested)}</td>
                    <td className="num">{count(r.nbOk)}</td>
                    <td className="num">{count(r.nbFiltered)}</td>
                    <td className="num">{count(r.nbInvalid)}</td>
                    <td>
                      {coming && (
                        <button className="btn btn-small" disabled={busyNow} onClick={() => void cancelOne(r)}>
                          {uiText('Annuler')}
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </section>

      {consentOpen && (
        <ConsentDialog
          send={send}
          html={info.message.html ?? ''}
          onReply={applyReply}
          onEditor={() => fix('editor')}
          onClose={() => set.consentOpen(false)}
        />
      )}
      {presend && (
        <PreSendDialog
          result={presend.result}
          onContinue={() => {
            presend.resolve(true);
            set.presend(null);
          }}
          onClose={() => {
            presend.resolve(false);
            set.presend(null);
          }}
          onFix={(key) => {
            presend.resolve(false);
            set.presend(null);
            fix(key);
          }}
        />
      )}
      {progress && <ProgressDialog kind={progress} />}
    </div>
  );
}
