// The click map's arithmetic and drawing: each link of the message is matched to the click data,
// given its share of all clicks, a colour and a badge, and the message is drawn again with them.
import { formatNumber } from '../text';
import { serviceLinkType } from '../message/serviceLinks';
import type { LinkStat as GeneratedLinkStat } from '../bridge/generated';

export type LinkStat = GeneratedLinkStat;

export interface LinkMatch {
  linkType: number | null;
  clicks: number;
  clickers: number;
}

/** Below each bound of share, its colour; past the last bound the darkest red. */
const SHARE_COLOURS: [number, string][] = [
  [0.15, '#7fb3ff'],
  [0.3, '#4fc3a1'],
  [0.45, '#9ccc65'],
  [0.6, '#ffd54f'],
  [0.75, '#ffb74d'],
  [0.9, '#ff8a65'],
];
const TOP_COLOUR = '#e53935';
export const NO_DATA_COLOUR = '#9aa4b2';

/** A personalised address is grouped by its fixed start only when that start says enough. */
const MIN_PREFIX = 10;

export function totalClicks(links: LinkStat[]): number {
  return links.reduce((sum, l) => sum + (Number(l.clicks) || 0), 0);
}

export function shareOf(clicks: number, total: number): number {
  return total > 0 ? clicks / total : 0;
}

export function shareColour(share: number): string {
  for (const [bound, colour] of SHARE_COLOURS) if (share < bound) return colour;
  return TOP_COLOUR;
}

/** The share as a percentage with at most one decimal, in the interface's language. */
export function shareText(share: number): string {
  return formatNumber(share, { style: 'percent', maximumFractionDigits: 1 });
}

function sum(links: LinkStat[], linkType: number | null): LinkMatch | null {
  if (links.length === 0) return null;
  return {
    linkType,
    clicks: links.reduce((n, l) => n + (Number(l.clicks) || 0), 0),
    clickers: links.reduce((n, l) => n + (Number(l.clickers) || 0), 0),
  };
}

/** The click data of one address of the message, or null when none matches. */
export function matchLink(href: string, links: LinkStat[]): LinkMatch | null {
  const address = href.trim();
  const service = serviceLinkType(address);
  if (service !== null) return sum(links.filter((l) => l.linkType === service), service);
  const same = links.find((l) => l.url === address);
  if (same) return { linkType: same.linkType, clicks: Number(same.clicks) || 0, clickers: Number(same.clickers) || 0 };
  const cut = address.indexOf('{{');
  if (cut >= 0) {
    const prefix = address.slice(0, cut);
    if (prefix.length > MIN_PREFIX && prefix !== address) return sum(links.filter((l) => l.url.startsWith(prefix)), 1);
  }
  return null;
}

export interface DrawOptions {
  /** The links' background takes their colour and the images fade. */
  background: boolean;
}

const BADGE_STYLE =
  'display:inline-block;margin:0 0 0 3px;padding:0 4px;border-radius:3px;' +
  'font:bold 11px/16px system-ui,sans-serif;color:#000;vertical-align:middle;text-decoration:none;';

/** The message with every link outlined in its colour and followed by its badge; empty stays empty. */
export function drawClickMap(html: string, links: LinkStat[], options: DrawOptions): string {
  if (html.trim() === '') return '';
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const total = totalClicks(links);
  for (const a of doc.querySelectorAll('a[href]')) {
    const match = matchLink(a.getAttribute('href') ?? '', links);
    const share = match ? shareOf(match.clicks, total) : 0;
    const colour = match ? shareColour(share) : NO_DATA_COLOUR;
    const style = (a as HTMLElement).style;
    style.setProperty('outline', `2px solid ${colour}`, 'important');
    style.setProperty('outline-offset', '1px', 'important');
    if (options.background) style.setProperty('background-color', `${colour}55`, 'important');
    const badge = doc.createElement('span');
    badge.setAttribute('style', `${BADGE_STYLE}background:${colour};`);
    badge.setAttribute('data-cor-badge', '');
    badge.textContent = match ? `${shareText(share)} (${formatNumber(match.clicks)})` : '0';
    a.after(badge);
  }
  if (options.background) for (const img of doc.querySelectorAll('img')) (img as HTMLElement).style.setProperty('opacity', '0.5');
  return `<!DOCTYPE html>${doc.documentElement.outerHTML}`;
}
