import { afterEach, describe, expect, it, vi } from 'vitest';
import { displayZone, setDisplayZone } from '../dates';
import { chooseLocale, currentLocale, localeFromTag, onLocaleChange, setCurrentLocale, setLocale, uiTextIn } from '../text';

afterEach(() => {
  setCurrentLocale('fr');
  window.localStorage.clear();
  setDisplayZone(null);
  vi.restoreAllMocks();
});

describe('language choice', () => {
  it.each<[string | null, string]>([
    ['en_GB', 'en'],
    ['EN', 'en'],
    ['en-US', 'en'],
    ['eng', 'fr'],
    ['fr-CA', 'fr'],
    ['de-DE', 'fr'],
    [null, 'fr'],
  ])('localeFromTag(%j) is %s', (tag, expected) => {
    expect(localeFromTag(tag)).toBe(expected);
  });

  it('takes the saved language, else the web view language', () => {
    const language = vi.spyOn(window.navigator, 'language', 'get').mockReturnValue('en-GB');
    expect(chooseLocale()).toBe('en');
    window.localStorage.setItem('ruvarivedo.locale', 'fr');
    expect(chooseLocale()).toBe('fr');
    window.localStorage.setItem('ruvarivedo.locale', 'de');
    expect(chooseLocale()).toBe('en');
    language.mockReturnValue('fr-CA');
    expect(chooseLocale()).toBe('fr');
  });

  it('saves the language and tells the hook only when it changes', () => {
    const told: string[] = [];
    onLocaleChange((l) => told.push(l));
    expect(told).toEqual(['fr']); // at once, with the current language
    setLocale('fr');
    setLocale('en');
    expect(currentLocale()).toBe('en');
    expect(window.localStorage.getItem('ruvarivedo.locale')).toBe('en');
    expect(told).toEqual(['fr', 'en']);
    onLocaleChange(() => {});
  });

  it('uses the context row in English only', () => {
    expect(uiTextIn('écran de connexion', 'Connexion')).toBe('Connexion');
    setCurrentLocale('en');
    expect(uiTextIn('écran de connexion', 'Connexion')).toBe('Sign in');
    expect(uiTextIn('bouton', 'Connexion')).toBe('Connect');
    expect(uiTextIn('inconnu', 'Connexion')).toBe('Connection');
  });

  it('keeps a usable display zone only', () => {
    setDisplayZone('America/New_York');
    expect(displayZone()).toBe('America/New_York');
    setDisplayZone('Nowhere/Atlantis');
    expect(displayZone()).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });
});
