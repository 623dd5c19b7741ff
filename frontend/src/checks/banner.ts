// Which points the step banner shows above the recipients, message and sending pages, and which
// links each one offers.
import { campaignDone, type StepData, type StepPoint } from '../app/stepBadges';
import { uiText } from '../text';
import { fixLabel, fixRedundant } from './points';

/** The fix keys that lead to each page holding a banner. */
export const PAGE_FIXES: Record<string, readonly string[]> = {
  recipients: ['recipients'],
  message: ['message'],
  send: ['send', 'test'],
};

export interface BannerInfo {
  counts: { total: number };
  message: { subject?: string | null; html?: string | null };
}

const blank = (s: string | null | undefined) => !s || s.trim() === '';

/**
 * The points of the banner on this page: none off the three pages, while the step data is not of
 * the current list, on an empty page, and once the campaign is done.
 */
export function bannerPoints(page: string, info: BannerInfo, steps: StepData | null): StepPoint[] {
  if (!Object.hasOwn(PAGE_FIXES, page) || !steps) return [];
  if (steps.total !== info.counts.total) return [];
  const empty = page === 'message' ? blank(info.message.subject) && blank(info.message.html) : info.counts.total === 0;
  if (empty || campaignDone(steps)) return [];
  return steps.points.filter((p) => p.step === page);
}

/** The key under which a hidden banner is remembered: the identifiers shown. */
export const bannerKey = (points: StepPoint[]) => points.map((p) => p.id).join(',');

export interface BannerLink {
  key: string;
  label: string;
}

/** "Montre-moi" when the point has a target, and the fix link unless it leads here or repeats it. */
export function bannerLinks(p: StepPoint, pageFixes: readonly string[]): BannerLink[] {
  const out: BannerLink[] = [];
  if (p.show) out.push({ key: `show:${p.show}`, label: uiText('Montre-moi') });
  if (p.fix && !pageFixes.includes(p.fix) && !fixRedundant(p.fix, p.show)) out.push({ key: p.fix, label: fixLabel(p.fix) });
  return out;
}

export const bannerTone = (points: StepPoint[]) => (points.some((p) => p.status === 'error') ? 'ko' : 'warn');
