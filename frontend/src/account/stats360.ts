// The reckoning of the "Vizorude 360°" view: each campaign's rates, the listed and ticked
// campaigns, their sorting, and the geometry of the trend charts.
import type { Stats360Campaign } from '../bridge/generated';
import { formatNumber, markText, pluralText, uiText } from '../text';

export type RateKey = 'open' | 'click' | 'unsub' | 'hard' | 'soft';
export type SortKey = 'name' | 'lastAt' | 'sendings' | 'recipients' | RateKey;

export interface RateDef {
  key: RateKey;
  label: string;
  tip: string;
}

export const RATES: RateDef[] = [
  {
    key: 'open',
    label: markText('Ouvreurs'),
    tip: markText('Ouvreurs parmi les destinataires consentants au suivi des ouvertures (règle de la CNIL)'),
  },
  { key: 'click', label: markText('Cliqueurs'), tip: markText('Destinataires qui ont cliqué au moins un lien') },
  { key: 'unsub', label: markText('Désabonnés'), tip: markText('Désabonnements dus à la campagne') },
  { key: 'hard', label: markText('NPAI définitifs'), tip: markText('Adresses en erreur définitive (hard bounces)') },
  {
    key: 'soft',
    label: markText('NPAI temporaires'),
    tip: markText('Erreurs temporaires (boîte pleine, serveur indisponible…)'),
  },
];

/** The rates the trend charts follow. */
export const TREND_RATES = RATES.slice(0, 4);

export const PERIODS = [
  { months: 3, label: markText('3 derniers mois') },
  { months: 6, label: markText('6 derniers mois') },
  { months: 12, label: markText('12 derniers mois') },
];

const part = (n: number, d: number): number | null => (d > 0 ? (n * 100) / d : null);

/** The rate as a percentage, or null when its denominator is 0. */
export function rateOf(c: Stats360Campaign, key: RateKey): number | null {
  switch (key) {
    case 'open':
      return part(c.openersMeasured, c.consenting);
    case 'click':
      return part(c.clickers, c.recipients);
    case 'unsub':
      return part(c.unsubs, c.recipients);
    case 'hard':
      return part(c.hard, c.sent);
    case 'soft':
      return part(c.soft, c.sent);
  }
}

/** What the rate is made of, shown in its tooltip. */
export function rateDetail(c: Stats360Campaign, key: RateKey): string {
  const of = (a: number, b: number) => `${formatNumber(a)} / ${formatNumber(b)}`;
  switch (key) {
    case 'open': {
      const base = uiText('{openers} / {consenting} consentants', {
        openers: formatNumber(c.openersMeasured),
        consenting: formatNumber(c.consenting),
      });
      if (c.consentUnknown <= 0) return base;
      return `${base} ${pluralText(
        c.consentUnknown,
        '({n} envoi sans nombre de consentants, non compté)',
        '({n} envois sans nombre de consentants, non comptés)',
      )}`;
    }
    case 'click':
      return of(c.clickers, c.recipients);
    case 'unsub':
      return of(c.unsubs, c.recipients);
    case 'hard':
      return of(c.hard, c.sent);
    case 'soft':
      return of(c.soft, c.sent);
  }
}

/** A percentage with exactly one decimal, or "–". */
export function formatRate(rate: number | null): string {
  if (rate === null) return '–';
  return `${formatNumber(rate, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} %`;
}

export function sourceLabel(source: string | null | undefined): string {
  if (!source) return '';
  if (source === 'SOFTWARE') return uiText('logiciel');
  if (source === 'APP') return uiText('appli web');
  if (source === 'API') return uiText('API');
  return source;
}

/** Accents dropped and lower case: how names are searched and sorted. */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export interface SortState {
  key: SortKey;
  desc: boolean;
}

export function listed(campaigns: Stats360Campaign[], search: string, minRecipients: number, sort: SortState) {
  const wanted = fold(search.trim());
  const kept = campaigns.filter((c) => fold(c.name).includes(wanted) && c.recipients >= minRecipients);
  const value = (c: Stats360Campaign): string | number => {
    switch (sort.key) {
      case 'name':
        return fold(c.name);
      case 'lastAt':
        return c.lastAt ?? '';
      case 'sendings':
        return c.sendings.length;
      case 'recipients':
        return c.recipients;
      default:
        return rateOf(c, sort.key) ?? -1;
    }
  };
  const sorted = [...kept].sort((a, b) => {
    const x = value(a), y = value(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return sort.desc ? sorted.reverse() : sorted;
}

/** A click on a header: the same key flips, a new one starts descending ("Campagne" ascending). */
export function nextSort(current: SortState, key: SortKey): SortState {
  if (current.key === key) return { key, desc: !current.desc };
  return { key, desc: key !== 'name' };
}

/** The top of a chart's scale for its largest rate. */
export function scaleTop(max: number | null): number {
  if (max === null || max <= 0) return 1;
  const t = 10 ** Math.trunc(Math.log10(max));
  for (const f of [1, 2, 2.5, 5, 10]) if (f * t >= max * 1.05) return f * t;
  return 10 * t;
}

export interface ChartPoint {
  name: string;
  lastAt: string | null;
  rate: number | null;
  detail: string;
}

export const CHART = { width: 280, height: 100, left: 36, right: 234, top: 10, axis: 88 };

export function pointX(i: number, n: number): number {
  return n <= 1 ? 135 : CHART.left + (i * (CHART.right - CHART.left)) / (n - 1);
}

export function pointY(v: number, top: number): number {
  return CHART.top + 78 * (1 - v / top);
}

const one = (n: number) => Math.round(n * 10) / 10;

/** The line's pieces: consecutive points with a rate, broken where a rate is missing. */
export function linePaths(points: ChartPoint[], top: number): string[] {
  const paths: string[] = [];
  let current: string[] = [];
  points.forEach((p, i) => {
    if (p.rate === null) {
      if (current.length > 1) paths.push(current.join(' '));
      current = [];
      return;
    }
    current.push(`${current.length ? 'L' : 'M'}${one(pointX(i, points.length))},${one(pointY(p.rate, top))}`);
  });
  if (current.length > 1) paths.push(current.join(' '));
  return paths;
}

/** The chart's points: the ticked campaigns, oldest first. */
export function chartPoints(ticked: Stats360Campaign[], key: RateKey): ChartPoint[] {
  return [...ticked]
    .sort((a, b) => ((a.lastAt ?? '') < (b.lastAt ?? '') ? -1 : (a.lastAt ?? '') > (b.lastAt ?? '') ? 1 : 0))
    .map((c) => ({ name: c.name, lastAt: c.lastAt ?? null, rate: rateOf(c, key), detail: rateDetail(c, key) }));
}

/** A scale label: a percentage with at most one decimal. */
export function scaleLabel(top: number): string {
  return `${formatNumber(top, { maximumFractionDigits: 1 })} %`;
}
