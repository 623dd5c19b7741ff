// Names the recipients step shows for the recipient states and the highlight colours.
import { markText, uiText } from '../text';

export const STATES: { key: string; label: string }[] = [
  { key: 'ok', label: markText('Valide') },
  { key: 'duplicate', label: markText('Doublon') },
  { key: 'invalid', label: markText('Invalide') },
  { key: 'unsubscribed', label: markText('Désabonné') },
  { key: 'bounced', label: markText('NPAI') },
  { key: 'redlist', label: markText('Liste rouge') },
  { key: 'filtered', label: markText("Filtrée à l'envoi") },
];

export function stateLabel(key: string): string {
  const s = STATES.find((x) => x.key === key);
  return s ? uiText(s.label) : key;
}

const COLOUR_NAMES = [
  markText('Bleu clair'),
  markText('Jaune'),
  markText('Orange'),
  markText('Rose'),
  markText('Vert clair'),
  markText('Violet'),
  markText('Gris'),
  markText('Rouge'),
  markText('Bleu foncé'),
  markText('Vert foncé'),
];

export const HIGHLIGHT_CODES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];

export function highlightColour(code: number): string {
  return `var(--hl-${code})`;
}

/** The campaign's own label for the colour, else its translated name, else "Couleur {code}". */
export function highlightName(code: number, labels: Record<string, string> | null | undefined): string {
  const own = labels?.[String(code)];
  if (own && own.trim() !== '') return own;
  return colourName(code);
}

/** The translated name of the colour itself, else "Couleur {code}". */
export function colourName(code: number): string {
  const name = COLOUR_NAMES[code - 1];
  return name ? uiText(name) : uiText('Couleur {code}', { code });
}
