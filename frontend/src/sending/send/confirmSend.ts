// The last question before a real sending: what leaves, when, in how many batches, on which
// credit, and a warning when addresses it takes look mistyped.
import { attachmentsList, messagePreview, sendTypos } from '../../bridge';
import type { BatchesPlanReply } from '../../bridge/generated';
import type { CreditSummary } from '../../app/credit';
import { formatDateTime } from '../../dates';
import { formatNumber, pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { confirmation } from '../rules';

// How many recipients are looked at for one whose merge fields of the subject are all filled.
const SUBJECT_TRIES = 20;

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** True when `filled` can be the subject `template` with every merge tag given a non-empty value. */
export function tagsFilled(template: string, filled: string): boolean {
  const literals = template.split(/\{\{[^}]*\}\}/);
  return new RegExp(`^${literals.map(escaped).join('(.+?)')}$`, 's').test(filled);
}

/**
 * The subject as a recipient will read it, merge tags filled by the preview: the first recipient
 * whose tags are all filled, else the first one, named, with the word that a field is empty.
 */
export async function shownSubject(subject: string): Promise<{ subject: string; note: string | null }> {
  if (!subject.includes('{{')) return { subject, note: null };
  let first: { subject: string; email: string } | null = null;
  try {
    for (let i = 0; i < SUBJECT_TRIES; i++) {
      const p = await messagePreview(i);
      if (!p) break;
      if (tagsFilled(subject, p.subject)) return { subject: p.subject, note: uiText('Sujet tel que le lira {email}.', { email: p.email }) };
      first ??= { subject: p.subject, email: p.email };
      if (i + 1 >= p.total) break;
    }
  } catch {
    // the preview's failure leaves the subject as written
  }
  if (!first) return { subject, note: null };
  return {
    subject: first.subject,
    note: uiText('Sujet tel que le lira {email} : un de ses champs de fusion est vide.', { email: first.email }),
  };
}

/** The folder the one-file-per-recipient files are read from, or null without them. */
export async function personalFolder(): Promise<string | null> {
  try {
    return (await attachmentsList()).personal?.folder ?? null;
  } catch {
    return null;
  }
}

/** The mistyped addresses among the rows this sending takes; none when the core cannot tell. */
export async function sendingTypos(): Promise<number> {
  try {
    const n = await sendTypos();
    return typeof n === 'number' ? n : 0;
  } catch {
    return 0;
  }
}

export interface SendQuestion {
  selected: number;
  subject: string;
  scheduledAt: string | null;
  /** The batch plan when the sending goes in batches, else null. */
  plan: BatchesPlanReply | null;
  credit: CreditSummary | null;
}

/** True when the user confirmed the sending. */
export async function confirmSend(q: SendQuestion): Promise<boolean> {
  const slots = q.plan ? q.plan.slots : [];
  const shown = await shownSubject(q.subject);
  const ask = confirmation({
    selected: q.selected,
    subject: shown.subject,
    date: q.scheduledAt ? formatDateTime(q.scheduledAt) : null,
    batches: slots.length,
    last: slots.length ? formatDateTime(slots[slots.length - 1].at ?? null) : '',
    credit: q.credit ? { available: q.credit.available, unlimited: q.credit.unlimited, label: q.credit.label } : null,
  });
  const typos = await sendingTypos();
  const folder = await personalFolder();
  const notes = [
    shown.note,
    folder !== null ? uiText('Chaque destinataire reçoit son fichier, pris dans le dossier {folder}.', { folder }) : null,
  ].filter((n): n is string => !!n);
  const answer = await askUser({
    title: ask.title,
    text: [ask.text, ...notes].join('\n\n'),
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
  return answer === 'go';
}
