// The account's blocklists as the status bar sums them up.
import { compareServerDates, formatDateTime } from '../dates';
import { formatNumber, markText, uiText } from '../text';
import type { ListStatus as GeneratedListStatus } from '../bridge/generated';

export type ListStatus = GeneratedListStatus;

const LABELS: Record<string, string> = { unsub: markText('Désabonnés'), bounce: markText('NPAI'), complaint: markText('Plaintes') };

function synced(l: ListStatus, now: number): string {
  if (!l.syncedAt) return uiText('jamais synchronisée');
  const ago = -compareServerDates(l.syncedAt, new Date(now).toISOString());
  if (ago < 60_000) return uiText('à jour');
  if (ago < 3_600_000) return uiText('à jour il y a {min} min', { min: formatNumber(Math.floor(ago / 60_000)) });
  return uiText('à jour le {date}', { date: formatDateTime(l.syncedAt) });
}

/** Every bounce list and one unsubscribe list (the campaign's, else the first), and the tooltip lines. */
export function listsSummary(lists: ListStatus[], tracking: string | null, now = Date.now()) {
  const unsubs = lists.filter((l) => l.kind === 'unsub');
  const unsub = unsubs.find((l) => tracking !== null && l.tracking === tracking) ?? unsubs[0];
  const shown = lists.filter((l) => l.kind === 'bounce' || l === unsub);
  const text = shown.map((l) => uiText('{label} : {count}', { label: uiText(LABELS[l.kind]), count: formatNumber(l.count) })).join(' · ');
  const tooltip = lists
    .map((l) => {
      const label = uiText(LABELS[l.kind] ?? l.kind) + (l.caption ? ` (${l.caption})` : '');
      const line = uiText('{label} : {count}, {synced}', { label, count: formatNumber(l.count), synced: synced(l, now) });
      return l.error ? `${line} ${uiText('(erreur : {error})', { error: l.error })}` : line;
    })
    .join('\n');
  return { text, tooltip, error: lists.some((l) => !!l.error) };
}
