// The account lists' kinds, texts and figures: what a list is, its sync age, what a pasted text
// holds, when a removal is massive, which rows to draw and what the progress overlay says.
import type { Kind, ListsProgress } from '../../bridge/generated';
import { formatDateTime } from '../../dates';
import { formatNumber, markText, pluralText, uiText } from '../../text';

/** The lists this dialog shows, of the kinds the core knows. */
export type ListKind = Exclude<Kind, 'unroutable'>;

export const ROW_HEIGHT = 24;
export const PAGE_SIZE = 200;
export const OVERSCAN = 10;
export const FIRST_VIEWPORT = 400;
export const LOAD_DELAY_MS = 200;
export const MASS_REMOVAL = 10;
export const OVERLAY_AFTER_MS = 300;
export const POLL_MS = 250;
export const EXAMPLE_DOMAIN = '*@exemple.fr';

export const KIND_LABELS: Record<ListKind, string> = {
  unsub: markText('Désabonnés'),
  bounce: markText('NPAI'),
  complaint: markText('Plaintes'),
};
// The core's kinds beyond the dialog's lists are shown as they come.
const kindLabel = (kind: Kind): string => (kind === 'unroutable' ? kind : KIND_LABELS[kind]);

const ORIGINS: Record<string, string> = {
  link: markText('Lien de désinscription'),
  global_link: markText('Lien de désinscription globale'),
  spam_complaint: markText('Plainte pour spam'),
  list_unsubscribe: markText('Bouton de la messagerie'),
  manual: markText('Ajout manuel'),
  hard: markText('Adresse inexistante ou refusée'),
  soft_to_hard: markText('Erreurs temporaires répétées'),
};

export function originLabel(code: string): string {
  return ORIGINS[code] ? uiText(ORIGINS[code]) : code;
}

export function description(kind: ListKind): string {
  if (kind === 'unsub')
    return `${uiText(
      'Les personnes qui ne souhaitent plus recevoir de message de votre part. La liste est tenue automatiquement (lien de désinscription) ; vous pouvez y ajouter des adresses, ou un domaine entier',
    )} (${EXAMPLE_DOMAIN}).`;
  if (kind === 'bounce')
    return uiText("Les adresses en erreur : elles n'existent pas, ou plus. La liste est tenue automatiquement à partir des retours des messages envoyés.");
  return uiText(
    'Les personnes qui ont signalé un de vos messages comme indésirable (spam). Elles ne recevront plus vos envois ; seul le support Rovure peut les retirer.',
  );
}

export function removalWarning(kind: ListKind): string {
  return kind === 'unsub'
    ? uiText(
        "Ne retirez une adresse des désabonnés que si la personne s'est réinscrite, et conservez impérativement une trace de cette réinscription (date, formulaire, consentement). Une plainte pour spam après un retrait de liste est grave : elle peut entraîner l'exclusion de la plateforme.",
      )
    : uiText(
        "Ne retirez une adresse des NPAI que si vous êtes certain qu'elle fonctionne à nouveau. Une adresse déjà signalée comme NPAI qui est à nouveau rejetée peut faire placer nos serveurs sur liste noire (blacklistage), et entraîner l'exclusion de la plateforme.",
      );
}

/** "jamais synchronisée", "à jour", "à jour il y a {min} min" or "à jour le {date}". */
export function syncAgeText(syncedAt: string | null, now = Date.now()): string {
  if (!syncedAt) return uiText('jamais synchronisée');
  const t = Date.parse(syncedAt);
  if (Number.isNaN(t)) return uiText('jamais synchronisée');
  const m = Math.round((now - t) / 60_000);
  if (m < 1) return uiText('à jour');
  if (m < 60) return uiText('à jour il y a {min} min', { min: formatNumber(m) });
  return uiText('à jour le {date}', { date: formatDateTime(syncedAt) });
}

const isEntry = (p: string) => /^[^@\s]+@[^@\s]*\.[^@\s]+$/.test(p) || /^\*?[^@\s]*@[^@\s]+$/.test(p);
const partsOf = (text: string) => text.split(/[\s;,<>"']+/).filter((p) => p !== '');

/** The parts of a pasted text that are addresses or whole-domain patterns. */
export function recognisedCount(text: string): number {
  return partsOf(text).filter(isEntry).length;
}

/** The lines (or "; " pieces) of a pasted text that hold no address: they are left out. */
export function ignoredLines(text: string): string[] {
  return text
    .split(/[\n;]+/)
    .map((l) => l.trim())
    .filter((l) => l !== '' && !partsOf(l).some(isEntry));
}

/** More than ten entries, or the whole list (its count, 0 when unknown). */
export function isMassRemoval(n: number, listCount: number | null): boolean {
  return n > MASS_REMOVAL || n >= (listCount ?? 0);
}

/** The rows to draw around the scroll position, overscan included. */
export function visibleWindow(scrollTop: number, viewport: number, total: number): { first: number; end: number } {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(total, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  return { first, end };
}

/** The text of the progress overlay and its count line; ratio null for an indeterminate bar. */
export function progressView(p: ListsProgress | null, busy: string) {
  let ratio: number | null = null;
  if (p && p.phase !== 'sync' && p.total > 0) ratio = p.done / p.total;
  else if (p && p.phase === 'sync' && typeof p.ratio === 'number') ratio = p.ratio;
  const pct = ratio === null ? null : Math.min(100, Math.round(ratio * 100));
  let text = busy;
  if (p) {
    if (p.phase === 'sync') {
      text = p.kind
        ? uiText('Mise à jour de la copie locale : {list}', {
            list: uiText(kindLabel(p.kind)) + (p.caption ? ` (${p.caption})` : ''),
          })
        : uiText('Mise à jour de la copie locale…');
    } else {
      const phases: Record<string, string> = {
        add: markText('Ajout des adresses sur le serveur…'),
        remove: markText('Retrait des adresses sur le serveur…'),
        backup: markText('Copie de sauvegarde des entrées retirées…'),
        export: markText('Export de la liste…'),
      };
      if (phases[p.phase]) text = uiText(phases[p.phase]);
    }
  }
  const determinate = !!p && p.phase !== 'sync' && p.total > 0;
  let count: string | null = null;
  if (p && (determinate || p.phase === 'sync')) {
    count = determinate
      ? uiText('{done} / {total} adresses', { done: formatNumber(p.done), total: formatNumber(p.total) })
      : pluralText(p.done, '{n} adresse reçue', '{n} adresses reçues', { n: formatNumber(p.done) });
    if (pct !== null) count += ` ${uiText('{pct} %', { pct: formatNumber(pct) })}`;
  }
  const note =
    p && ['add', 'remove', 'backup'].includes(p.phase)
      ? uiText("La liste est en cours de modification sur le serveur : l'opération ne peut pas être interrompue, patientez jusqu'à la fin.")
      : null;
  return { text, ratio, pct, count, note };
}

