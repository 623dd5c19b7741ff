// What the message frame shows: the message's HTML made inert (no link can be followed from
// inside the frame, no form sent), and what the link bubble says of an address.
import { markText } from '../text';
import { MIRROR_LINK, serviceLinkType, UNSUB_LINK } from './serviceLinks';

/** "#name" that points inside the message; the unsubscribe and mirror tags are not anchors. */
export function isInternalAnchor(href: string): boolean {
  if (!href.startsWith('#') || href.length < 2) return false;
  const upper = href.toUpperCase();
  return !upper.startsWith('#UNSUB') && !upper.startsWith('#MIRROR');
}

/**
 * Links keep their address in `data-cor-href` and point nowhere; internal anchors stay; forms lose
 * their action. A blank HTML is given back as it is.
 */
export function prepareFrameHtml(html: string): string {
  if (html.trim() === '') return html;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  for (const link of doc.querySelectorAll('a[href], area[href]')) {
    link.removeAttribute('target');
    const href = link.getAttribute('href') ?? '';
    if (isInternalAnchor(href)) continue;
    link.setAttribute('data-cor-href', href);
    link.setAttribute('href', 'javascript:void(0)');
  }
  for (const form of doc.querySelectorAll('form')) form.removeAttribute('action');
  return `<!DOCTYPE html>${doc.documentElement.outerHTML}`;
}

export interface LinkVerdict {
  note: string | null;
  canOpen: boolean;
}

/** The rules are tried in this order on the trimmed address. */
export function linkVerdict(address: string): LinkVerdict {
  const a = address.trim();
  const lower = a.toLowerCase();
  const service = serviceLinkType(a);
  if (service === UNSUB_LINK)
    return {
      note: markText(
        'Lien de désabonnement : remplacé à l\'envoi par la page de désabonnement propre à chaque destinataire.',
      ),
      canOpen: false,
    };
  if (service === MIRROR_LINK)
    return { note: markText('Page miroir : remplacée à l\'envoi par la version en ligne du message.'), canOpen: false };
  if (a.includes('{{'))
    return { note: markText('Adresse personnalisée : complétée à l\'envoi pour chaque destinataire.'), canOpen: false };
  if (/^(https?|mailto|tel):/.test(lower)) return { note: null, canOpen: true };
  if (lower.startsWith('javascript:'))
    return { note: markText('Lien de script : il ne fonctionnera pas dans une messagerie.'), canOpen: false };
  return { note: null, canOpen: false };
}

/** The text of a link for the bubble's head; an image link without text is named by its alt. */
export function linkText(link: Element): { text: string; image: string | null } {
  const text = (link.textContent ?? '').replace(/\s+/g, ' ').trim();
  if (text) return { text, image: null };
  const img = link.querySelector('img');
  if (img) return { text: '', image: (img.getAttribute('alt') ?? '').trim() };
  return { text: '', image: null };
}

/** The first 60 characters and "…" when longer. */
export function cutLinkText(text: string): string {
  const chars = [...text];
  return chars.length > 60 ? `${chars.slice(0, 60).join('')}…` : text;
}

/** Where the 380 px bubble stands for a click at (x, y). */
export function bubblePlace(x: number, y: number, height: number | null, width: number, windowHeight: number) {
  const h = height ?? 140;
  const left = Math.max(8, Math.min(x - 24, width - 388));
  let top = y + 14;
  if (top + h > windowHeight - 8) top = Math.max(8, y - h - 10);
  return { left, top };
}
