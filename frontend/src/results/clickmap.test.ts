import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../text';
import { drawClickMap, matchLink, NO_DATA_COLOUR, shareColour, type LinkStat } from './clickmap';

afterEach(() => setCurrentLocale('fr'));

const LINKS: LinkStat[] = [
  { url: 'https://shop.example/offre', linkType: 1, clicks: 6, clickers: 4 },
  { url: 'https://shop.example/client?id=17', linkType: 1, clicks: 2, clickers: 2 },
  { url: 'https://shop.example/client?id=42', linkType: 1, clicks: 1, clickers: 1 },
  { url: 'https://unsub.example/u/abc', linkType: 0, clicks: 1, clickers: 1 },
  { url: 'https://mirror.example/m/abc', linkType: 2, clicks: 0, clickers: 0 },
  { url: 'https://a.fr/{{x}}', linkType: 1, clicks: 5, clickers: 5 },
];

describe('matching a link of the message to the click data', () => {
  it.each([
    ['the unsubscribe tag, any case', ' #unsub ', { linkType: 0, clicks: 1, clickers: 1 }],
    ['the mirror tag', '#MIRROR', { linkType: 2, clicks: 0, clickers: 0 }],
    ['the unsubscribe merge tag', '{{UNSUB_LINK}}', { linkType: 0, clicks: 1, clickers: 1 }],
    ['the unsubscribe merge tag, spaced and in lower case', ' {{ unsub_link }} ', { linkType: 0, clicks: 1, clickers: 1 }],
    ['the unsubscribe anchor with a longer name', '#UNSUB_LINK', { linkType: 0, clicks: 1, clickers: 1 }],
    ['the mirror merge tag', '{{MirrorPage_Link}}', { linkType: 2, clicks: 0, clickers: 0 }],
    ['a merge tag of another field', '{{Site}}', null],
    ['the same address, trimmed', ' https://shop.example/offre ', { linkType: 1, clicks: 6, clickers: 4 }],
    ['a personalised address, by its fixed start', 'https://shop.example/client?id={{id}}', { linkType: 1, clicks: 3, clickers: 3 }],
    ['a personalised address that also matches exactly', 'https://a.fr/{{x}}', { linkType: 1, clicks: 5, clickers: 5 }],
    ['a fixed start of 10 characters or fewer', 'https://a.{{d}}', null],
    ['a fixed start that nothing begins with', 'https://other.example/{{id}}', null],
    ['an address without data', 'https://shop.example/autre', null],
  ])('%s', (_name, href, expected) => {
    expect(matchLink(href, LINKS)).toEqual(expected);
  });
});

describe('share colours', () => {
  it.each([
    [0, '#7fb3ff'],
    [0.1499, '#7fb3ff'],
    [0.15, '#4fc3a1'],
    [0.3, '#9ccc65'],
    [0.45, '#ffd54f'],
    [0.6, '#ffb74d'],
    [0.75, '#ff8a65'],
    [0.9, '#e53935'],
    [1, '#e53935'],
  ])('%f', (share, colour) => {
    expect(shareColour(share)).toBe(colour);
  });
});

describe('drawing the click map', () => {
  const draw = (html: string, background = false) => {
    const out = drawClickMap(html, LINKS, { background });
    return { out, doc: new DOMParser().parseFromString(out, 'text/html') };
  };
  const badges = (doc: Document) => [...doc.querySelectorAll('[data-cor-badge]')].map((b) => b.textContent?.replace(/\u202f|\u00a0/g, ' '));

  it('gives two links to the same address the same badge and outline', () => {
    const { out, doc } = draw('<p><a href="https://shop.example/offre">A</a> <a href="https://shop.example/offre">B</a></p>');
    expect(out.startsWith('<!DOCTYPE html>')).toBe(true);
    // 6 of the 15 clicks
    expect(badges(doc)).toEqual(['40 % (6)', '40 % (6)']);
    const links = [...doc.querySelectorAll('a')];
    expect(links.map((a) => a.style.getPropertyValue('outline'))).toEqual(['2px solid #9ccc65', '2px solid #9ccc65']);
    expect(links[0].nextElementSibling?.hasAttribute('data-cor-badge')).toBe(true);
  });

  it('outlines a link without data in grey with a "0" badge', () => {
    const { doc } = draw('<a href="https://a.{{d}}">x</a>');
    expect(badges(doc)).toEqual(['0']);
    expect(doc.querySelector('a')!.style.getPropertyValue('outline')).toBe(`2px solid ${NO_DATA_COLOUR}`);
    expect(doc.querySelector('[data-cor-badge]')!.getAttribute('style')).toContain(`background:${NO_DATA_COLOUR}`);
  });

  it('colours the backgrounds and fades the images only when asked', () => {
    const html = '<a href="#UNSUB">Se désabonner</a><img src="x.png">';
    const plain = draw(html).doc;
    expect(plain.querySelector('a')!.style.getPropertyValue('background-color')).toBe('');
    expect(plain.querySelector('img')!.style.getPropertyValue('opacity')).toBe('');
    const coloured = draw(html, true).doc;
    expect(coloured.querySelector('a')!.getAttribute('style')).toMatch(/background-color: (#7fb3ff55|rgba\(127, 179, 255, 0\.33)/);
    expect(coloured.querySelector('img')!.style.getPropertyValue('opacity')).toBe('0.5');
  });

  it('writes shares in the interface language and leaves an empty message empty', () => {
    setCurrentLocale('en');
    expect(badges(draw('<a href="https://shop.example/client?id={{id}}">x</a>').doc)).toEqual(['20% (3)']);
    expect(drawClickMap('  ', LINKS, { background: false })).toBe('');
  });
});
