// The last question before a real sending: what leaves, when, in how many batches, on which
// credit, and a warning when addresses of the list look mistyped.
import { messagePreview } from '../../bridge';
import type { BatchesPlanReply } from '../../bridge/generated';
import type { CreditSummary } from '../../app/credit';
import { formatDateTime } from '../../dates';
import { countMistyped } from '../../recipients/typos';
import { formatNumber, pluralText, uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { confirmation } from '../rules';

// The subject as the first recipient will read it: its merge tags filled by the preview.
async function shownSubject(subject: string): Promise<string> {
  if (!subject.includes('{{')) return subject;
  try {
    return (await messagePreview(0))?.subject ?? subject;
  } catch {
    return subject;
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
  const ask = confirmation({
    selected: q.selected,
    subject: await shownSubject(q.subject),
    date: q.scheduledAt ? formatDateTime(q.scheduledAt) : null,
    batches: slots.length,
    last: slots.length ? formatDateTime(slots[slots.length - 1].at ?? null) : '',
    credit: q.credit ? { available: q.credit.available, unlimited: q.credit.unlimited, label: q.credit.label } : null,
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
  return answer === 'go';
}
