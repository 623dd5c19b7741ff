// What the results pages share and compute without the core: which sendings have results, their
// labels, when the tracking results are stale, the segments and sorts of the detailed results,
// the event kinds, the follow-up groups and the pager's arithmetic.
import type { SendingRow } from '../bridge/generated';
import { formatDateTime, parseServerDate } from '../dates';
import { formatNumber, markText, pluralText, uiText } from '../text';
import type { ResultRow as GeneratedResultRow, ResultsPage as GeneratedResultsPage, EventRow as GeneratedEventRow } from '../bridge/generated';

export const PAGE_LIMIT = 100;
/** Results older than this are synchronised again when a results page opens. */
export const STALE_MS = 900_000;
/** Typing and criteria settle this long before a page is asked. */
export const QUERY_DELAY_MS = 150;

/** Real or converted sendings known to the server, neither cancelled nor failed, whose date has come. */
export function sendingsWithResults(sendings: SendingRow[] | null | undefined, now: number = Date.now()): SendingRow[] {
  return (sendings ?? []).filter((s) => {
    if (s.kind !== 'real' && s.kind !== 'legacy') return false;
    if (!s.apiSendingId) return false;
    if (s.status === 'cancelled' || s.status === 'error') return false;
    if (!s.scheduledFor) return true;
    const planned = parseServerDate(s.scheduledFor);
    // An unreadable planned time cannot be said to have passed.
    return planned !== null && planned.getTime() <= now;
  });
}

/** "{date} (tranche {batch}) : {n} e-mails" for a batch, else "{date} : {n} e-mails". */
export function sendingLabel(s: SendingRow): string {
  const n = s.nbOk ?? s.nbRequested;
  const date = formatDateTime(s.scheduledFor || s.requestedAt, 'short', s.scheduledFor || s.requestedAt);
  if (s.batchIndex != null && s.batchCount != null)
    return pluralText(n, '{date} (tranche {batch}) : {n} e-mail', '{date} (tranche {batch}) : {n} e-mails', {
      date,
      batch: `${s.batchIndex}/${s.batchCount}`,
    });
  return pluralText(n, '{date} : {n} e-mail', '{date} : {n} e-mails', { date });
}

/** True when results exist and were never synchronised, or more than 15 minutes ago. */
export function needsSync(withResults: number, refreshedAt: string | null | undefined, now: number = Date.now()): boolean {
  if (withResults === 0) return false;
  const at = parseServerDate(refreshedAt);
  return at === null || now - at.getTime() > STALE_MS;
}

// ---- detailed results

export interface Segment {
  key: string;
  label: string;
  tooltip?: string;
}

export const SEGMENTS: Segment[] = [
  { key: 'all', label: markText('Tous les envoyés') },
  { key: 'delivered', label: markText('Délivrés') },
  { key: 'opened', label: markText('Ouvreurs'), tooltip: markText('Au moins une ouverture ou un clic (un clic vaut ouverture).') },
  {
    key: 'clicked',
    label: markText('Cliqueurs'),
    tooltip: markText('Au moins un clic sur un lien du message (ni désabonnement, ni page miroir).'),
  },
  {
    key: 'unopened',
    label: markText('Non ouvreurs'),
    tooltip: markText(
      "Délivrés, sans ouverture ni clic. Sans consentement au suivi, une ouverture n'est pas mesurée : ces destinataires peuvent avoir lu le message.",
    ),
  },
  { key: 'unsubscribed', label: markText('Désabonnés') },
  { key: 'complained', label: markText('Plaintes') },
  { key: 'bounced', label: markText('NPAI'), tooltip: markText('Message non délivré (erreur définitive ou temporaire).') },
];

export const SORTS: { key: string; label: string }[] = [
  { key: 'email', label: markText('Tri : adresse') },
  { key: 'activity', label: markText('Tri : activité la plus récente') },
  { key: 'opens', label: markText('Tri : ouvertures') },
  { key: 'clicks', label: markText('Tri : clics') },
];

/** A segment's share of all recipients sent to: null for `all` itself, "–" when nobody was sent to. */
export function segmentShare(key: string, count: number, all: number): string | null {
  if (key === 'all') return null;
  if (!(all > 0)) return '–';
  return formatNumber(count / all, { style: 'percent', maximumFractionDigits: 1 });
}

export type FollowGroup = 'unopened' | 'opened_not_clicked' | 'clicked';

/** The follow-up groups a segment offers; none for the others. */
export function followGroupsOf(segment: string): FollowGroup[] {
  switch (segment) {
    case 'unopened':
      return ['unopened'];
    case 'opened':
      return ['opened_not_clicked', 'clicked'];
    case 'clicked':
      return ['clicked'];
    case 'delivered':
      return ['unopened', 'opened_not_clicked', 'clicked'];
    default:
      return [];
  }
}

export const FOLLOW_GROUPS: { key: FollowGroup; label: string; tooltip: string }[] = [
  { key: 'unopened', label: markText("N'ont pas ouvert"), tooltip: markText('Délivrés, sans ouverture ni clic mesurés.') },
  { key: 'opened_not_clicked', label: markText('Ont ouvert sans cliquer'), tooltip: markText('Une ouverture au moins, aucun clic.') },
  { key: 'clicked', label: markText('Ont cliqué'), tooltip: markText('Au moins un clic sur un lien du message.') },
];

export type ResultRow = GeneratedResultRow;

export type ResultsPage = GeneratedResultsPage;

// ---- events

export const EVENT_KINDS: { kind: string; chip: string; label: string }[] = [
  { kind: 'open', chip: markText('Ouvertures'), label: markText('Ouverture') },
  { kind: 'click', chip: markText('Clics'), label: markText('Clic') },
  { kind: 'unsub', chip: markText('Désabonnements'), label: markText('Désabonnement') },
  { kind: 'hardbounce', chip: markText('NPAI'), label: markText('NPAI') },
  { kind: 'softbounce', chip: markText('Erreurs temporaires'), label: markText('Erreur temporaire') },
  { kind: 'complaint', chip: markText('Plaintes'), label: markText('Plainte') },
];

/** The row label of an event kind; an unknown kind is shown as it came. */
export function kindLabel(kind: string): string {
  const k = EVENT_KINDS.find((e) => e.kind === kind);
  return k ? uiText(k.label) : kind;
}

/** Toggles one kind in the list, keeping the order of the chips. */
export function toggleKind(types: string[], kind: string): string[] {
  const on = new Set(types);
  if (on.has(kind)) on.delete(kind);
  else on.add(kind);
  return EVENT_KINDS.map((e) => e.kind).filter((k) => on.has(k));
}

/** How a clicked link is shown: the unsubscribe link and the mirror page by name, others by address. */
export function linkName(url: string, linkType: number | null | undefined): string {
  if (linkType === 0) return uiText('Lien de désabonnement');
  if (linkType === 2) return uiText('Page miroir');
  return url;
}

export type EventRow = GeneratedEventRow;

// ---- pager

export interface Pager {
  from: number;
  to: number;
  hasPrevious: boolean;
  hasNext: boolean;
}

/** The pager of a page of 100, or null when everything fits on one page. */
export function pagerOf(offset: number, total: number, limit = PAGE_LIMIT): Pager | null {
  if (total <= limit) return null;
  return {
    from: offset + 1,
    to: Math.min(total, offset + limit),
    hasPrevious: offset > 0,
    hasNext: offset + limit < total,
  };
}
