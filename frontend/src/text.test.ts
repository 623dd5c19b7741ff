import { afterEach, describe, expect, it } from 'vitest';
import { fillValues, followPageLanguage, setCurrentLocale, uiText } from './text';

afterEach(() => setCurrentLocale('fr'));

describe('uiText', () => {
  it('translates through the shared table only in English, French kept when no row', () => {
    expect(uiText('Opération inconnue : {cmd}', { cmd: 'x' })).toBe('Opération inconnue : x');
    setCurrentLocale('en');
    expect(uiText('Opération inconnue : {cmd}', { cmd: 'x' })).toBe('Unknown operation: x');
    expect(uiText('Texte sans traduction')).toBe('Texte sans traduction');
  });

  it('keeps "e-mail" whole inside sentences only', () => {
    expect(uiText('Adresse e-mail')).toBe('Adresse e\u2011mail');
    expect(uiText('E-mail')).toBe('E-mail');
  });

  it.each<[string, Record<string, unknown> | undefined, string]>([
    ['{n} de {total}', { n: 2 }, '2 de {total}'],
    ['[{v}]', { v: null }, '[]'],
    ['{a}{a}', { a: 'x' }, 'xx'],
    ['{ a } {1x}', { a: 1 }, '{ a } {1x}'],
    ['{n}', undefined, '{n}'],
    ['{toString}', {}, '{toString}'],
  ])('fillValues(%j, %j)', (text, values, expected) => {
    expect(fillValues(text, values)).toBe(expected);
  });
});

describe('the page language', () => {
  it('follows the interface language', () => {
    followPageLanguage('en');
    expect(document.documentElement.lang).toBe('en');
    followPageLanguage('fr');
    expect(document.documentElement.lang).toBe('fr');
  });
});
