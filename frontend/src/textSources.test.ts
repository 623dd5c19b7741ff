import { afterEach, describe, expect, it } from 'vitest';
import { importReportText } from './imports/mapping';
import { sendResultText } from './sending/rules';
import { pluralText, setCurrentLocale, textOf, uiText, uiTextIn, type Locale } from './text';
import { coreSource, textSource } from './textSources';

afterEach(() => setCurrentLocale('fr'));

// What a text shown in one language reads once the interface speaks the other.
function shownAgain(made: () => string, from: Locale, to: Locale): string {
  setCurrentLocale(from);
  const source = textSource(made());
  setCurrentLocale(to);
  return source ? textOf(source) : made();
}

describe('a text the core made, shown again in the other language', () => {
  // The core fills its rows exactly as these texts stand (U+202F groups French thousands).
  it.each<[string, Locale, string, string]>([
    ['a message of its own', 'fr', 'Aucune campagne ouverte.', 'No campaign open.'],
    ['the same, back to French', 'en', 'No campaign open.', 'Aucune campagne ouverte.'],
    ['a failure inside a failure', 'en', 'Unable to save: No campaign open.', 'Enregistrement impossible : Aucune campagne ouverte.'],
    ['a failure of no row inside one', 'fr', 'Erreur interne : disk I/O error', 'Internal error: disk I/O error'],
    ['a count of thousands, grouped again', 'fr', "1\u202f234 erreurs lors de l'envoi", '1,234 errors while sending'],
    ['a message of the core quoting with plain spaces', 'fr', '« Offre.ruvarivedo » enregistré.', '“Offre.ruvarivedo” saved.'],
    ['the page quoting with no-break spaces', 'fr', '«\u00a0Offre.ruvarivedo\u00a0» enregistré.', '“Offre.ruvarivedo” saved.'],
    ['an e-mail inside a sentence', 'fr', 'Abonnement mensuel : 12 e\u2011mails utilisés sur 40 (30 %).', 'Monthly subscription: 12 emails used out of 40 (30%).'],
  ])('%s', (_, from, shown, other) => {
    expect(shownAgain(() => shown, from, from === 'fr' ? 'en' : 'fr')).toBe(other);
  });

  it('knows nothing of a text of no row, nor of values around mere punctuation', () => {
    setCurrentLocale('fr');
    expect(coreSource('Réponse du serveur imprévue 502')).toBeNull();
    expect(coreSource('/tmp/a.csv : ouvert')).toBeNull();
  });
});

describe('a text the page made, shown again in the other language', () => {
  it('keeps the pieces of a joined report and formats its counts again', () => {
    const report = { added: 1234, invalid: 8, duplicate: 0, newColumns: [], consentYes: 0, consentUnreadable: 0 } as never;
    expect(shownAgain(() => importReportText(report, 12), 'fr', 'en')).toBe(
      '1,234 recipients imported, 8 invalid addresses, 12 addresses seem mistyped.',
    );
  });

  it('reads the core failure joined to a sending result', () => {
    const made = () => sendResultText({ batches: 1, ok: 2, filtered: 0, invalid: 0, error: 'Aucune campagne ouverte.' } as never);
    expect(shownAgain(made, 'fr', 'en')).toBe('2 emails sent. No campaign open.');
  });

  it('reads the texts it put in as values, words of a context included', () => {
    const made = () =>
      uiText('{what} ajoutées aux {list}.', { what: pluralText(3, '{n} adresse', '{n} adresses'), list: uiTextIn('liste', 'désabonnés') });
    expect(shownAgain(made, 'fr', 'en')).toBe('3 addresses added to the unsubscribe list.');
  });
});
