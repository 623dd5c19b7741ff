// The antispam analysis as the page shows it: verdict, meter, numbers, and rule descriptions
// cleaned down to a few text elements before they are drawn as HTML.
import type { Analysis, AntispamRule } from '../bridge/generated';
import { formatNumber, markText, uiText } from '../text';

export type { Analysis, AntispamRule };

export type VerdictTone = 'ok' | 'warn' | 'ko';

export interface Verdict {
  tone: VerdictTone;
  text: string;
}

const VERDICTS: Record<string, { tone: VerdictTone; text: string }> = {
  ok: { tone: 'ok', text: markText('Aucun risque spam détecté.') },
  warning: { tone: 'warn', text: markText('Quelques points à surveiller.') },
  fail: { tone: 'ko', text: markText("Risque spam élevé : l'envoi est bloqué tant que le score atteint le seuil.") },
};

/** The verdict of a status; an unrecognised one counts as `ok`. */
export function verdict(status: string): Verdict {
  const v = Object.hasOwn(VERDICTS, status) ? VERDICTS[status] : VERDICTS.ok;
  return { tone: v.tone, text: uiText(v.text) };
}

/** How full the meter is, in percent of the threshold, between 0 and 100. */
export function meterPercent(score: number, threshold: number): number {
  if (!(threshold > 0) || !Number.isFinite(score)) return score > 0 ? 100 : 0;
  return Math.min(100, Math.max(0, (score / threshold) * 100));
}

/** A score, threshold or note in the interface language, with at most one decimal. */
export const scoreText = (n: number) => formatNumber(n, { maximumFractionDigits: 1 });

/** The threshold the subtitle names: the last result's, 5 until there is one. */
export const DEFAULT_THRESHOLD = 5;

/** Texts of the core's failures that the message page can mend. */
export function errorLeadsToMessage(text: string): boolean {
  return /expéditeur|sender|message/i.test(text);
}

const KEPT = new Set(['B', 'STRONG', 'I', 'EM', 'U', 'BR', 'P', 'UL', 'OL', 'LI', 'A', 'SPAN']);
// Code, not text: dropped with what they hold.
const SILENT = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'IFRAME', 'OBJECT']);

/** The addresses a rule's link may keep. */
export function keptHref(href: string | null): string | null {
  if (href === null) return null;
  return /^https?:\/\//i.test(href) || href === '#domains' ? href : null;
}

/**
 * A rule description rebuilt from its text and the few kept elements, without any attribute but a
 * web or `#domains` link. It is parsed in a document of its own, which runs no script and loads
 * no image while it is read.
 */
export function cleanDescription(html: string): string {
  const source = document.implementation.createHTMLDocument('');
  const box = source.createElement('div');
  box.innerHTML = html;
  const out = source.createElement('div');
  const copy = (from: Node, into: Node) => {
    for (const child of Array.from(from.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) {
        into.appendChild(source.createTextNode(child.nodeValue ?? ''));
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const el = child as Element;
        const tag = el.tagName.toUpperCase();
        if (SILENT.has(tag)) continue;
        if (!KEPT.has(tag)) {
          copy(el, into);
          continue;
        }
        const made = source.createElement(tag.toLowerCase());
        if (tag === 'A') {
          const href = keptHref(el.getAttribute('href'));
          if (href !== null) made.setAttribute('href', href);
        }
        copy(el, made);
        into.appendChild(made);
      }
    }
  };
  copy(box, out);
  return out.innerHTML;
}

export type LinkAction = { kind: 'fix'; fix: string } | { kind: 'open'; url: string } | { kind: 'none' };

/** What a click on a link of the rules does. */
export function linkAction(href: string | null): LinkAction {
  if (href === '#domains') return { kind: 'fix', fix: 'domains' };
  if (href !== null && /^https?:\/\//i.test(href)) return { kind: 'open', url: href };
  return { kind: 'none' };
}

