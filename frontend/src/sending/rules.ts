// The sending page's rules that do not draw anything: the batch form, the plan and credit lines,
// the selection head, the confirmation and result texts, the consent in force, the tracking
// account to apply and the number field's reading.
import type { BatchesPlanReply, ConsentSettings, SendSelection, SendSummary, SendingRow } from '../bridge/generated';
import { formatDateTime, parseServerDate, toLocalInput } from '../dates';
import { formatNumber, isPlural, keepQuotesTogether, markText, pluralText, uiText } from '../text';
import { joinTexts } from '../textSources';

// ---- number field

/**
 * What a committed entry becomes: spaces removed, a comma read as a decimal point, rounded and
 * clamped; null (keep the previous value) for an empty or unreadable entry.
 */
export function readNumberEntry(text: string, min = 1, max?: number): number | null {
  const cleaned = text.replace(/[\s\u00a0\u202f]/g, '').replace(',', '.');
  if (cleaned === '' || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return null;
  let n = Math.round(Number(cleaned));
  if (!Number.isFinite(n)) return null;
  if (n < min) n = min;
  if (max !== undefined && n > max) n = max;
  return n;
}

// ---- batches

export const UNITS = [
  { minutes: 1, label: markText('minutes') },
  { minutes: 60, label: markText('heures') },
  { minutes: 1440, label: markText('jours') },
] as const;

/** The largest of days, hours, minutes that divides the interval exactly. */
export function intervalUnit(intervalMinutes: number): number {
  for (const u of [1440, 60]) if (intervalMinutes > 0 && intervalMinutes % u === 0) return u;
  return 1;
}

/** The number the interval field shows in a unit. */
export function intervalShown(intervalMinutes: number, unit: number): number {
  return Math.max(1, Math.round(intervalMinutes / unit));
}

/** The interval stored when the unit changes: the shown number kept, in the new unit. */
export function intervalForUnit(intervalMinutes: number, oldUnit: number, newUnit: number): number {
  return intervalShown(intervalMinutes, oldUnit) * newUnit;
}

/** The plan line under the batch form, or null when there is nothing to show. */
export function planLine(plan: BatchesPlanReply | null, selected: number): { text: string; error: boolean } | null {
  if (!plan) return null;
  if (plan.error) return { text: plan.error, error: true };
  const slots = plan.slots;
  if (slots.length === 0) return null;
  if (slots.length === 1)
    return {
      text: uiText('Les {n} destinataires tiennent en une seule tranche : envoi ordinaire.', { n: formatNumber(selected) }),
      error: false,
    };
  const last = slots[slots.length - 1];
  const values = {
    batches: formatNumber(slots.length),
    first: formatDateTime(slots[0].at ?? null),
    last: formatDateTime(last.at ?? null),
    emails: pluralText(last.count, '{n} e-mail', '{n} e-mails'),
  };
  const text = slots[0].at
    ? uiText(
        "{batches} tranches : la première le {first}, la dernière le {last} ({emails}). Toutes seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis.",
        values,
      )
    : uiText(
        "{batches} tranches : la première tout de suite, la dernière le {last} ({emails}). Toutes seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis.",
        values,
      );
  return { text, error: false };
}

/** A plan that turns the sending into a batched one: no error and more than one slot. */
export function isBatchedPlan(enabled: boolean, plan: BatchesPlanReply | null): plan is BatchesPlanReply {
  return enabled && !!plan && !plan.error && plan.slots.length > 1;
}

// ---- credit check

const REASONS: Record<string, string> = {
  NOT_ENOUGH_CREDIT: markText('crédit insuffisant à cette date'),
  NOT_ENOUGH_CREDIT_SEND: markText("au-delà du nombre maximal d'e-mails par envoi"),
  NOT_ENOUGH_CREDIT_DAY: markText('au-delà du quota journalier de ce jour'),
  TOO_FAR_IN_FUTURE: markText('date à plus de 90 jours'),
  SENDING_SERVICE_INACTIVE: markText("service d'envoi désactivé sur ce compte"),
};

export interface CheckAnswer {
  CanSend?: unknown;
  Reason?: unknown;
  FailedIndex?: unknown;
  Batches?: unknown;
  Details?: { Available: number; Unlimited: unknown }[];
}

const truthy = (v: unknown) => v === true || v === 1 || v === 'true' || v === '1';

/** The result line of "Vérifier le crédit". */
export function creditCheckLine(r: CheckAnswer): { ok: boolean; text: string } {
  const batches = Array.isArray(r.Batches) ? r.Batches.length : 0;
  const several = batches > 1;
  if (truthy(r.CanSend)) {
    const first = r.Details?.[0];
    const n = first ? first.Available : 0;
    if (n < 0 || (first && truthy(first.Unlimited)))
      return {
        ok: true,
        text: several
          ? uiText('Envoi possible en {batches} tranches : crédit illimité.', { batches: formatNumber(batches) })
          : uiText('Envoi possible : crédit illimité.'),
      };
    return {
      ok: true,
      text: several
        ? pluralText(
            n,
            'Envoi possible en {batches} tranches : {n} e-mail disponible à cette date.',
            'Envoi possible en {batches} tranches : {n} e-mails disponibles à cette date.',
            { batches: formatNumber(batches) },
          )
        : pluralText(n, 'Envoi possible : {n} e-mail disponible à cette date.', 'Envoi possible : {n} e-mails disponibles à cette date.'),
    };
  }
  const code = typeof r.Reason === 'string' ? r.Reason : String(r.Reason ?? '');
  const reason = Object.hasOwn(REASONS, code) ? uiText(REASONS[code]) : code;
  const failed = r.FailedIndex === null || r.FailedIndex === undefined || r.FailedIndex === '' ? null : Number(r.FailedIndex);
  if (failed !== null && Number.isFinite(failed) && several)
    return { ok: false, text: uiText('Envoi impossible (tranche {batch}) : {reason}.', { batch: formatNumber(failed + 1), reason }) };
  return { ok: false, text: uiText('Envoi impossible : {reason}.', { reason }) };
}

// ---- head of the page

/** "sur {total} dans la liste ; écartés : …" */
export function exclusionsLine(s: SendSelection, total: number): string {
  const parts: string[] = [];
  const add = (n: number, one: string, many: string) => {
    if (n) parts.push(pluralText(n, one, many));
  };
  add(s.invalid, markText('{n} adresse invalide'), markText('{n} adresses invalides'));
  add(s.duplicate, markText('{n} doublon'), markText('{n} doublons'));
  add(s.blocked, markText('{n} désabonné, NPAI ou liste rouge'), markText('{n} désabonnés, NPAI ou liste rouge'));
  add(s.filtered, markText('{n} filtrée par le serveur au précédent envoi'), markText('{n} filtrées par le serveur au précédent envoi'));
  add(s.alreadySent, markText('{n} déjà envoyée'), markText('{n} déjà envoyées'));
  if (s.byColor) parts.push(uiText('{n} hors des couleurs choisies', { n: formatNumber(s.byColor) }));
  add(s.byRules, markText('{n} écartée par le filtre sur les champs'), markText('{n} écartées par le filtre sur les champs'));
  if (s.byLimit) parts.push(uiText('{n} au-delà de la limite', { n: formatNumber(s.byLimit) }));
  const t = formatNumber(total);
  return parts.length
    ? uiText('sur {total} dans la liste ; écartés : {list}', { total: t, list: parts.join(', ') })
    : uiText('sur {total} dans la liste', { total: t });
}

/** The main button's label. */
export function sendButtonLabel(selected: number, later: boolean): string {
  if (selected === 0) return later ? uiText('Planifier la campagne') : uiText('Envoyer la campagne');
  return later
    ? pluralText(selected, 'Planifier pour {n} destinataire', 'Planifier pour {n} destinataires')
    : pluralText(selected, 'Envoyer à {n} destinataire', 'Envoyer à {n} destinataires');
}

// ---- confirmation and result

export interface ConfirmInput {
  selected: number;
  subject: string;
  /** The formatted scheduled time, or null for now. */
  date: string | null;
  /** Slots of a batched plan (more than one), else 0. */
  batches: number;
  /** The formatted time of the last slot. */
  last: string;
  /** The credit summary when known: available, unlimited, short label. */
  credit: { available: number; unlimited: boolean; label: string } | null;
}

/** The title, text and confirming label of the sending confirmation. */
export function confirmation(c: ConfirmInput): { title: string; text: string; button: string } {
  // The subject between its quotes without the blanks at its ends, which would read as a second space.
  const values = { subject: c.subject.trim(), date: c.date ?? '', batches: formatNumber(c.batches), last: c.last };
  const n = c.selected;
  let text: string;
  let title: string;
  if (c.batches > 1) {
    title = uiText('Envoyer la campagne par tranches ?');
    text = c.date
      ? pluralText(
          n,
          "{n} destinataire va recevoir « {subject} » en {batches} tranches, la première le {date}, la dernière le {last}. Toutes les tranches seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis. Le crédit correspondant sera débité ; les tranches pourront être annulées avant leur heure.",
          "{n} destinataires vont recevoir « {subject} » en {batches} tranches, la première le {date}, la dernière le {last}. Toutes les tranches seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis. Le crédit correspondant sera débité ; les tranches pourront être annulées avant leur heure.",
          values,
        )
      : pluralText(
          n,
          "{n} destinataire va recevoir « {subject} » en {batches} tranches, la première maintenant, la dernière le {last}. Toutes les tranches seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis. Le crédit correspondant sera débité ; les tranches pourront être annulées avant leur heure.",
          "{n} destinataires vont recevoir « {subject} » en {batches} tranches, la première maintenant, la dernière le {last}. Toutes les tranches seront planifiées sur le serveur : l'application pourra être fermée une fois l'envoi transmis. Le crédit correspondant sera débité ; les tranches pourront être annulées avant leur heure.",
          values,
        );
  } else if (c.date) {
    title = uiText('Planifier la campagne ?');
    text = pluralText(
      n,
      "{n} destinataire va recevoir « {subject} » le {date}. Le crédit correspondant sera débité. Cette opération ne peut pas être annulée (sauf annulation avant l'heure prévue).",
      "{n} destinataires vont recevoir « {subject} » le {date}. Le crédit correspondant sera débité. Cette opération ne peut pas être annulée (sauf annulation avant l'heure prévue).",
      values,
    );
  } else {
    title = uiText('Envoyer la campagne ?');
    text = pluralText(
      n,
      '{n} destinataire va recevoir « {subject} » maintenant. Le crédit correspondant sera débité. Cette opération ne peut pas être annulée.',
      '{n} destinataires vont recevoir « {subject} » maintenant. Le crédit correspondant sera débité. Cette opération ne peut pas être annulée.',
      values,
    );
  }
  // The subject holds to its quotes: no line of the question starts with » nor ends with «.
  text = keepQuotesTogether(text);
  if (c.credit && !c.credit.unlimited) {
    const left = c.credit.available - n;
    text +=
      ' ' +
      (left >= 0
        ? pluralText(left, 'Il vous restera au moins {n} e-mail de crédit.', 'Il vous restera au moins {n} e-mails de crédit.')
        : uiText('Votre crédit actuel ({credit}) ne couvre pas cet envoi.', { credit: c.credit.label }));
  }
  const button = c.batches > 1 || c.date ? uiText('Planifier') : uiText('Envoyer');
  return { title, text, button };
}

/** The long notice after a real sending. */
export function sendResultText(r: SendSummary): string {
  let first: string;
  if (r.batches > 1) {
    const batches = pluralText(r.batchesSent, '{n} tranche', '{n} tranches');
    first = r.lastAt
      ? pluralText(r.ok, '{n} e-mail en {batches}, la dernière le {date}', '{n} e-mails en {batches}, la dernière le {date}', {
          batches,
          date: formatDateTime(r.lastAt),
        })
      : pluralText(r.ok, '{n} e-mail en {batches}', '{n} e-mails en {batches}', { batches });
  } else if (r.scheduled) first = pluralText(r.ok, '{n} e-mail planifié', '{n} e-mails planifiés');
  else first = pluralText(r.ok, '{n} e-mail envoyé', '{n} e-mails envoyés');
  const parts = [first];
  if (r.filtered)
    parts.push(
      pluralText(r.filtered, '{n} filtré par le serveur (désabonnés, NPAI, liste rouge)', '{n} filtrés par le serveur (désabonnés, NPAI, liste rouge)'),
    );
  if (r.invalid) parts.push(pluralText(r.invalid, '{n} refusé comme invalide', '{n} refusés comme invalides'));
  return joinTexts([joinTexts(parts, ', ', '.'), r.error, r.saveError].filter((p): p is string => !!p), ' ');
}

/** The notice after a test. */
export function testResultText(r: SendSummary): string {
  if (r.filtered)
    return pluralText(r.ok, 'Test envoyé à {n} adresse, {filtered}.', 'Test envoyé à {n} adresses, {filtered}.', {
      filtered: pluralText(r.filtered, '{n} filtrée', '{n} filtrées'),
    });
  return pluralText(r.ok, 'Test envoyé à {n} adresse.', 'Test envoyé à {n} adresses.');
}

// ---- history

const STATUS: Record<string, string> = {
  pending: markText('En cours'),
  sent: markText('Envoyé'),
  scheduled: markText('Planifié'),
  cancelled: markText('Annulé'),
  partial: markText('Interrompu'),
  error: markText('Erreur'),
};
const KIND: Record<string, string> = { test: markText('Test'), real: markText('Campagne'), legacy: markText('Ancienne version') };

/** A scheduled sending whose planned time has not passed. */
export function stillToCome(row: SendingRow, now = Date.now()): boolean {
  if (row.status !== 'scheduled') return false;
  const at = parseServerDate(row.scheduledFor ?? null);
  return !at || at.getTime() > now;
}

export function statusLabel(row: SendingRow, now = Date.now()): string {
  if (row.status === 'scheduled' && !stillToCome(row, now)) return uiText('Parti');
  return Object.hasOwn(STATUS, row.status) ? uiText(STATUS[row.status]) : row.status;
}

export function kindLabel(kind: string): string {
  return Object.hasOwn(KIND, kind) ? uiText(KIND[kind]) : kind;
}

// ---- consent

/** A declaration for all in force, and one outdated by a newer commitment text. */
export function consentState(consent: ConsentSettings, textVersion: number): { inForce: boolean; outdated: boolean; at: string | null; by: string } {
  const log = consent.log ?? [];
  let last = null;
  for (let i = log.length - 1; i >= 0; i--)
    if (log[i].scope === 'all') {
      last = log[i];
      break;
    }
  const inForce = !!consent.declaredAll && !!last && !!last.declared && (last.textVersion ?? 0) >= textVersion;
  return { inForce, outdated: !!consent.declaredAll && !inForce, at: inForce ? (last?.at ?? null) : null, by: inForce ? (last?.by ?? '') : '' };
}

/** The consent line under the tracking option. */
export function consentLine(s: SendSelection, inForce: boolean): string {
  const unknown = Math.max(0, s.selected - s.consentYes - s.consentNo);
  const selected = formatNumber(s.selected);
  if (inForce) {
    const m = s.selected - s.consentNo;
    return pluralText(
      m,
      'Ouvertures mesurées pour {n} destinataire sur {selected} (consentement de tous déclaré).',
      'Ouvertures mesurées pour {n} destinataires sur {selected} (consentement de tous déclaré).',
      { selected },
    );
  }
  const m = s.consentYes;
  if (unknown > 0)
    return pluralText(
      m,
      'Ouvertures mesurées pour {n} destinataire sur {selected}, plus les inconnus qui ont accepté sur la page de consentement.',
      'Ouvertures mesurées pour {n} destinataires sur {selected}, plus les inconnus qui ont accepté sur la page de consentement.',
      { selected },
    );
  return pluralText(m, 'Ouvertures mesurées pour {n} destinataire sur {selected}.', 'Ouvertures mesurées pour {n} destinataires sur {selected}.', {
    selected,
  });
}

/** "Dans cette campagne : {yes} oui · {no} non · {unknown} inconnus." with the unknown's form. */
export function consentCountsText(unknown: number): string {
  return isPlural(unknown)
    ? markText('Dans cette campagne : {yes} oui · {no} non · {unknown} inconnus.')
    : markText('Dans cette campagne : {yes} oui · {no} non · {unknown} inconnu.');
}

// ---- tracking account

/** One of the account record's `TrackingAccounts`. */
export interface TrackingChoice {
  ID?: unknown;
  Caption?: unknown;
}

/** The account's tracking accounts, read from the service's answer: its objects, each key kept as it came. */
export function trackingChoices(account: Record<string, unknown> | null): TrackingChoice[] {
  const list = account?.TrackingAccounts;
  if (!Array.isArray(list)) return [];
  const choices: TrackingChoice[] = [];
  for (const a of list) if (a !== null && typeof a === 'object' && !Array.isArray(a)) choices.push({ ID: a.ID, Caption: a.Caption });
  return choices;
}

export const accountId = (a: TrackingChoice) => (typeof a.ID === 'string' ? a.ID : String(a.ID ?? ''));
export const accountCaption = (a: TrackingChoice) => (typeof a.Caption === 'string' && a.Caption !== '' ? a.Caption : accountId(a));

/** The tracking account every sending passes, and whether the campaign's own one is foreign. */
export function trackingToApply(
  tracking: { accountId?: string } | null | undefined,
  locked: boolean,
  accounts: TrackingChoice[],
  remembered: string | null,
): { id: string | null; foreign: boolean } {
  const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
  const campaign = tracking && tracking.accountId ? { accountId: tracking.accountId } : null;
  const foreign = !!campaign && accounts.length > 0 && !accounts.some((a) => same(accountId(a), campaign.accountId));
  if (campaign) {
    const match = accounts.find((a) => same(accountId(a), campaign.accountId));
    if (match) return { id: accountId(match), foreign };
    if (locked) return { id: campaign.accountId, foreign };
  }
  if (remembered && accounts.some((a) => accountId(a) === remembered)) return { id: remembered, foreign };
  return { id: accounts.length ? accountId(accounts[0]) : null, foreign };
}

// ---- test addresses

/** The test text split on white space, commas and semicolons. */
export function splitAddresses(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

/** The proposal of "Planifier" without a date: two hours from now, down to the whole hour. */
export function proposedStart(now: number): string {
  return toLocalInput(now + 2 * 3_600_000).replace(/:\d\d$/, ':00');
}
