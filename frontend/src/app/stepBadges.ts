// The badges of the step navigation pane, from the document information and the step data.
import { formatDayMonth } from '../dates';
import type { ChecklistReply } from '../checks/points';
import { formatNumber, pluralText, uiText } from '../text';

export type Tone = 'ok' | 'warn' | 'ko' | 'info';

export interface StepPoint {
  step: string;
  id: string;
  status: string;
  summary: string;
  fix?: string | null;
  show?: string | null;
}

export interface StepData {
  points: StepPoint[];
  total: number;
  selected: number;
  lastSent?: string | null;
  nextScheduled?: string | null;
  upcoming: number;
}

export interface BadgeInfo {
  counts: { total: number };
  message: { subject?: string | null; html?: string | null };
}

export interface Badge {
  text: string;
  tone?: Tone;
  tooltip: string;
}

export const BADGE_NOTE =
  "Vérifications faites sur l'ordinateur ; la checklist vérifie aussi l'expéditeur, le crédit et les liens auprès du serveur.";

/** Sent or scheduled, and nobody left selected: the points no longer matter. */
export function campaignDone(steps: StepData | null): boolean {
  return !!steps && (!!steps.lastSent || !!steps.nextScheduled) && steps.selected === 0;
}

function pointsBadge(points: StepPoint[]): Badge {
  const tone: Tone = points.some((p) => p.status === 'error') ? 'ko' : 'warn';
  const lines = points.map((p) => `• ${p.summary}`);
  lines.push(uiText(BADGE_NOTE));
  return { text: pluralText(points.length, '{n} point à voir', '{n} points à voir'), tone, tooltip: lines.join('\n') };
}

const blank = (s: string | null | undefined) => !s || s.trim() === '';

/** The points of a full checklist run that the badges count (errors and warnings), each on its step. */
export function checkedPoints(r: ChecklistReply): StepPoint[] {
  const recipients = uiText('Destinataires');
  const send = uiText('Envoi');
  return r.items
    .filter((p) => p.status === 'error' || p.status === 'warn')
    .map((p) => ({
      step: p.group === recipients ? 'recipients' : p.group === send ? 'send' : 'message',
      id: p.id,
      status: p.status,
      summary: p.summary,
      fix: p.fix ?? null,
      show: p.show ?? null,
    }));
}

/**
 * The badge of each page key that has one. `checked`: the points of the campaign's last checklist
 * run, which also asked the server; the checklist's badge then counts them, as the checklist's
 * own header does, until the next run.
 */
export function stepBadges(info: BadgeInfo, steps: StepData | null, checked: StepPoint[] | null = null): Record<string, Badge> {
  const total = info.counts.total;
  const out: Record<string, Badge> = {
    recipients: {
      text: formatNumber(total),
      tooltip: pluralText(total, '{n} destinataire dans la liste', '{n} destinataires dans la liste'),
    },
  };
  if (!steps) return out;
  const done = campaignDone(steps);
  const of = (step: string) => (done ? [] : steps.points.filter((p) => p.step === step));
  const hasRecipients = total > 0;

  const recipientPoints = of('recipients');
  if (recipientPoints.length > 0 && hasRecipients) {
    const b = pointsBadge(recipientPoints);
    out.recipients = { ...out.recipients, tone: b.tone, tooltip: b.tooltip };
  }

  if (!done) {
    const messagePoints = of('message');
    if (blank(info.message.subject) && blank(info.message.html)) {
      out.message = { text: uiText('À rédiger'), tooltip: uiText('À rédiger') };
    } else if (messagePoints.some((p) => p.status === 'error')) {
      out.message = { ...pointsBadge(messagePoints), text: uiText('À compléter'), tone: 'ko' };
    } else if (messagePoints.length > 0) {
      out.message = pointsBadge(messagePoints);
    } else {
      out.message = { text: uiText('Prêt'), tone: 'ok', tooltip: uiText(BADGE_NOTE) };
    }
  }

  const all = done ? [] : (checked ?? steps.points);
  if (all.length > 0 && hasRecipients) out.checklist = pointsBadge(all);

  const sendPoints = of('send');
  if (sendPoints.some((p) => p.status === 'error') && hasRecipients) {
    out.send = pointsBadge(sendPoints);
  } else if (steps.nextScheduled) {
    const date = formatDayMonth(steps.nextScheduled);
    out.send = {
      text: date,
      tone: 'info',
      tooltip: pluralText(
        steps.upcoming,
        '{n} envoi planifié, le prochain le {date}',
        '{n} envois planifiés, le prochain le {date}',
        { date },
      ),
    };
  } else if (steps.lastSent) {
    const date = formatDayMonth(steps.lastSent);
    out.send = { text: date, tone: 'ok', tooltip: uiText('Envoyé le {date}', { date }) };
  } else if (sendPoints.length > 0 && hasRecipients) {
    out.send = { ...pointsBadge(sendPoints), tone: 'warn' };
  } else if (steps.selected > 0) {
    out.send = {
      text: formatNumber(steps.selected),
      tooltip: pluralText(
        steps.selected,
        '{n} destinataire retenu par les filtres',
        '{n} destinataires retenus par les filtres',
      ),
    };
  }
  return out;
}
