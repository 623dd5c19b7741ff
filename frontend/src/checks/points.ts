// How checklist points are listed, wherever they appear: the checklist page, the dialog before a
// sending and the step banner. The core words the points; the interface orders, groups and
// offers the ways to fix them.
import { formatTime } from '../dates';
import type { CheckPoint, ChecklistReply } from '../bridge/generated';
import { markText, pluralText, uiText } from '../text';

// A point and the checklist's result, as the core answers them.
export type { CheckPoint, ChecklistReply } from '../bridge/generated';

/** Sort order of statuses; an unknown status sorts with `ok`. */
const STATUS_RANK: Record<string, number> = { error: 0, warn: 1, unknown: 2, info: 3, ok: 4 };
const rank = (status: string) => STATUS_RANK[status] ?? 4;

/** Items sorted by status (stable: equal statuses keep their order). */
export function sortByStatus<T extends { status: string }>(items: T[]): T[] {
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => rank(a.item.status) - rank(b.item.status) || a.i - b.i)
    .map((x) => x.item);
}

const FIX_LABELS: Record<string, string> = {
  message: markText('Page Message'),
  editor: markText("Ouvrir l'éditeur"),
  send: markText('Filtres & envoi'),
  test: markText('Envoyer un test'),
  recipients: markText('Destinataires'),
  invalid: markText('Voir la liste'),
  senders: markText('Gérer mes expéditeurs'),
  domains: markText('Gérer mes domaines'),
  credits: markText('Obtenir du crédit'),
  antispam: markText("Voir l'analyse"),
};

/** The translated label of a fix button; "Corriger" for a key without its own. */
export function fixLabel(fix: string): string {
  return uiText(Object.hasOwn(FIX_LABELS, fix) ? FIX_LABELS[fix] : markText('Corriger'));
}

/** The page that holds each show-me target. */
export const TARGET_PAGES: Record<string, string> = {
  fromEmail: 'message',
  fromName: 'message',
  subject: 'message',
  functions: 'message',
  attachments: 'message',
  options: 'message',
  imagesNoAlt: 'message',
  filters: 'send',
  batches: 'send',
  allowDuplicates: 'send',
  testSend: 'send',
  tracking: 'send',
  consent: 'send',
  import: 'recipients',
  clean: 'recipients',
};

export function targetPage(target: string): string | null {
  return Object.hasOwn(TARGET_PAGES, target) ? TARGET_PAGES[target] : null;
}

/** The fix button adds nothing when "Montre-moi" already leads to the same page. */
export function fixRedundant(fix: string, show: string | null | undefined): boolean {
  if (!show) return false;
  const page = targetPage(show);
  return page !== null && (page === fix || (fix === 'test' && page === 'send'));
}

export interface PointAction {
  /** "show:" + target, or a fix key. */
  key: string;
  label: string;
}

/** The buttons of a point in a list with actions: "Montre-moi" first, then the fix button. */
export function pointActions(p: CheckPoint): PointAction[] {
  if (p.status === 'ok') return [];
  const out: PointAction[] = [];
  if (p.show) out.push({ key: `show:${p.show}`, label: uiText('Montre-moi') });
  if (p.fix && !fixRedundant(p.fix, p.show)) out.push({ key: p.fix, label: fixLabel(p.fix) });
  return out;
}

/** The details are worth a toggle when they say more than the summary. */
export function hasDetails(p: CheckPoint): boolean {
  const d = p.details ?? [];
  return d.length > 1 || (d.length === 1 && d[0] !== p.summary);
}

export interface PointGroup {
  group: string;
  items: CheckPoint[];
}

/** The kept items in sections, groups in the order they first appear. */
export function groupPoints(items: CheckPoint[], keep?: readonly string[]): PointGroup[] {
  const out: PointGroup[] = [];
  for (const item of items) {
    if (keep && !keep.includes(item.status)) continue;
    let section = out.find((g) => g.group === item.group);
    if (!section) out.push((section = { group: item.group, items: [] }));
    section.items.push(item);
  }
  return out;
}

export interface Chip {
  tone: 'ko' | 'warn' | 'ok';
  text: string;
}

/** The chips of the summary line: blocking problems, warnings, then always the points in order. */
export function summaryChips(r: ChecklistReply): Chip[] {
  const chips: Chip[] = [];
  if (r.errors > 0)
    chips.push({ tone: 'ko', text: pluralText(r.errors, '{n} problème bloquant', '{n} problèmes bloquants') });
  if (r.warnings > 0)
    chips.push({ tone: 'warn', text: pluralText(r.warnings, '{n} avertissement', '{n} avertissements') });
  const ok = r.items.filter((i) => i.status === 'ok').length;
  chips.push({ tone: 'ok', text: pluralText(ok, '{n} point en ordre', '{n} points en ordre') });
  return chips;
}

export function checkedAt(r: ChecklistReply): string {
  return uiText('Vérifiée à {time}', { time: formatTime(r.at) });
}

