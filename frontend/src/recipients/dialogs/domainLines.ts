// What the domains dialog shows of the core's domain lines: filtering, grouping and selection.
import type { DomainStat } from '../../bridge/generated';
import { localeTag } from '../../text';

/** One domain of the list, as the core counts it. */
export type { DomainStat } from '../../bridge/generated';

export type MailStatus = 'ok' | 'no_mail' | 'unknown' | 'error';
const MAIL_STATUSES: readonly MailStatus[] = ['ok', 'no_mail', 'unknown', 'error'];

/** The answer of domains_check, keyed by domain: a status the dialog does not know reads as "unknown". */
export function readMailStatuses(reply: Record<string, string>): Record<string, MailStatus> {
  const out: Record<string, MailStatus> = {};
  for (const [domain, status] of Object.entries(reply)) out[domain] = MAIL_STATUSES.find((m) => m === status) ?? 'unknown';
  return out;
}
export type Grouping = 'none' | 'ext' | 'operator';

export interface LineFilter {
  search: string;
  onlyToCheck: boolean;
  dns: Record<string, MailStatus> | null;
}

/** A DNS result exists for the domain and is not "ok". */
export function toCheck(domain: string, dns: Record<string, MailStatus> | null): boolean {
  const s = dns?.[domain];
  return s !== undefined && s !== 'ok';
}

export function groupKey(line: DomainStat, grouping: Grouping): string {
  if (grouping === 'ext') return line.ext || '~';
  if (grouping === 'operator') return line.operator ?? '~';
  return '';
}

/** The lines shown, in their order: kept by the search and the box, sorted by group when grouped. */
export function shownLines(lines: DomainStat[], filter: LineFilter, grouping: Grouping): DomainStat[] {
  const needle = filter.search.trim().toLowerCase();
  const kept = lines.filter(
    (l) =>
      (needle === '' || l.domain.includes(needle) || (l.operator ?? '').toLowerCase().includes(needle)) &&
      (!filter.onlyToCheck || toCheck(l.domain, filter.dns) || l.suggestion !== null),
  );
  if (grouping === 'none') return kept;
  // The lines without extension or operator ("~") close the list, as their key is meant to: the
  // language's collation alone would put that punctuation first.
  const collator = new Intl.Collator(localeTag());
  const compareKeys = (a: string, b: string) => Number(a === '~') - Number(b === '~') || collator.compare(a, b);
  return kept
    .map((l, i) => ({ l, i }))
    .sort((a, b) => compareKeys(groupKey(a.l, grouping), groupKey(b.l, grouping)) || b.l.count - a.l.count || a.i - b.i)
    .map((x) => x.l);
}

export interface Picking {
  selected: Set<string>;
  anchor: number | null;
}

/**
 * A mouse-down on the shown line at `index`: Shift with an anchor takes exactly the lines between
 * them; Ctrl (or Cmd) toggles the line within the selection; a plain press selects it alone.
 */
export function pickLine(
  shown: DomainStat[],
  picking: Picking,
  index: number,
  keys: { shift: boolean; toggle: boolean },
): Picking {
  if (keys.shift && picking.anchor !== null) {
    const anchor = Math.min(picking.anchor, shown.length - 1);
    const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
    return { selected: new Set(shown.slice(from, to + 1).map((l) => l.domain)), anchor: picking.anchor };
  }
  const domain = shown[index].domain;
  const next = keys.toggle ? new Set(picking.selected) : new Set<string>();
  if (keys.toggle && next.has(domain)) next.delete(domain);
  else next.add(domain);
  return { selected: next, anchor: index };
}
