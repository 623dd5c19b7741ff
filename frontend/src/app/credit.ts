// The account's credit, as the ribbon, the status bar and the sending page show it.
import { toNumber } from '../bridge';
import { formatCalendarDate, isCurrent, isNotPast, isWithinDays, parisToday } from '../dates';
import { formatNumber, pluralText, uiText } from '../text';

export interface CreditAlert {
  key: 'credits-expiring' | 'subscription-consumed' | 'subscription-ending';
  text: string;
}

export interface CreditSummary {
  available: number;
  unlimited: boolean;
  credits: number;
  creditsEnd: string | null;
  subscription: { volume: number; used: number; left: number; end: string } | null;
  alerts: CreditAlert[];
  label: string;
  details: string[];
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function creditSummary(user: Record<string, unknown>, today = parisToday()): CreditSummary {
  const validBefore = text(user.CreditsValidBefore);
  const valid = !!validBefore && isNotPast(validBefore, today);
  const raw = toNumber(user.Credits);
  const unlimited = valid && raw === -1;
  const credits = valid ? Math.max(0, raw) : 0;
  const creditsEnd = valid ? validBefore : null;
  const volume = toNumber(user.Subscription);
  const subEnd = text(user.SubscriptionValidBefore);
  let subscription: CreditSummary['subscription'] = null;
  if (subEnd && volume > 0 && isCurrent(text(user.SubscriptionValidFrom), subEnd, today)) {
    const used = toNumber(user.SubscriptionUsedThisMonth);
    subscription = { volume, used, left: Math.max(0, volume - used), end: subEnd };
  }
  const available = credits + (subscription?.left ?? 0);
  const medium = (d: string) => formatCalendarDate(d, 'medium');

  const alerts: CreditAlert[] = [];
  if (creditsEnd && (credits > 0 || unlimited) && isWithinDays(creditsEnd, 30, today)) {
    const date = medium(creditsEnd);
    alerts.push({
      key: 'credits-expiring',
      text: unlimited
        ? uiText('Votre crédit illimité expire le {date}.', { date })
        : pluralText(credits, 'Votre crédit de {n} e-mail expire le {date}.', 'Votre crédit de {n} e-mails expire le {date}.', {
            date,
          }),
    });
  }
  if (subscription && subscription.used >= subscription.volume * 0.9) {
    alerts.push({
      key: 'subscription-consumed',
      text: uiText('Abonnement mensuel : {used} e-mails utilisés sur {total} ({percent} %).', {
        used: formatNumber(subscription.used),
        total: formatNumber(subscription.volume),
        percent: formatNumber(Math.round((subscription.used * 100) / subscription.volume)),
      }),
    });
  }
  if (subscription && isWithinDays(subscription.end, 30, today)) {
    alerts.push({
      key: 'subscription-ending',
      text: uiText('Votre abonnement mensuel se termine le {date}.', { date: medium(subscription.end) }),
    });
  }

  const label = unlimited ? uiText('Illimité') : pluralText(available, '{n} e-mail', '{n} e-mails');
  const details: string[] = [];
  if (unlimited && creditsEnd) details.push(uiText("Crédit illimité jusqu'au {date}", { date: medium(creditsEnd) }));
  else if (credits > 0 && creditsEnd)
    details.push(
      pluralText(credits, "Crédit : {n} e-mail, valable jusqu'au {date}", "Crédit : {n} e-mails, valables jusqu'au {date}", {
        date: medium(creditsEnd),
      }),
    );
  if (subscription)
    details.push(
      uiText("Abonnement : {left} e-mails restants ce mois-ci sur {total}, jusqu'au {date}", {
        left: formatNumber(subscription.left),
        total: formatNumber(subscription.volume),
        date: medium(subscription.end),
      }),
    );
  if (details.length === 0) details.push(uiText('Aucun crédit en cours.'));
  return { available, unlimited, credits, creditsEnd, subscription, alerts, label, details };
}
