import { describe, expect, it } from 'vitest';
import { bubblePlace, cutLinkText, linkVerdict, prepareFrameHtml } from './frameHtml';

const prepared = (html: string) => new DOMParser().parseFromString(prepareFrameHtml(html), 'text/html');

describe('links made inert for the frame', () => {
  it('keeps every address aside and points the link nowhere, the unsubscribe links included', () => {
    const doc = prepared(`<p>
      <a id="web" href="https://x.fr/a" target="_blank">site</a>
      <a id="unsub" href="#UNSUB">désinscription</a>
      <a id="unsub2" href="#unsubscribe">idem</a>
      <a id="tag" href="{{UNSUB_LINK}}">lien</a>
      <a id="mirror" href="#Mirror">en ligne</a>
      <a id="anchor" href="#haut" target="x">haut</a>
      <a id="hash" href="#">rien</a>
      <map><area id="zone" href="mailto:a@x.fr"></map>
      <form action="https://x.fr/post"><input></form></p>`);
    for (const [id, address] of [
      ['web', 'https://x.fr/a'],
      ['unsub', '#UNSUB'],
      ['unsub2', '#unsubscribe'],
      ['tag', '{{UNSUB_LINK}}'],
      ['mirror', '#Mirror'],
      ['hash', '#'],
      ['zone', 'mailto:a@x.fr'],
    ]) {
      const el = doc.getElementById(id)!;
      expect(el.getAttribute('href'), id).toBe('javascript:void(0)');
      expect(el.getAttribute('data-cor-href'), id).toBe(address);
    }
    // An internal anchor stays followable inside the frame, without its target.
    const anchor = doc.getElementById('anchor')!;
    expect(anchor.getAttribute('href')).toBe('#haut');
    expect(anchor.hasAttribute('data-cor-href')).toBe(false);
    expect(anchor.hasAttribute('target')).toBe(false);
    expect(doc.getElementById('web')!.hasAttribute('target')).toBe(false);
    expect(doc.querySelector('form')!.hasAttribute('action')).toBe(false);
    expect(prepareFrameHtml('<p>x</p>').startsWith('<!DOCTYPE html><html>')).toBe(true);
    expect(prepareFrameHtml('   ')).toBe('   ');
  });

  it('tells in the bubble what becomes of an address, rules in order', () => {
    const cases: [string, string | null, boolean][] = [
      ['#UNSUB', 'Lien de désabonnement', false],
      ['#mirror_page', 'Page miroir', false],
      ['{{ UNSUB_LINK }}', 'Lien de désabonnement', false],
      ['{{mirrorpage_link}}', 'Page miroir', false],
      ['https://x.fr/?u={{email}}', 'Adresse personnalisée', false],
      ['  HTTPS://x.fr  ', null, true],
      ['mailto:a@x.fr', null, true],
      ['tel:+33100000000', null, true],
      ['JavaScript:alert(1)', 'Lien de script', false],
      ['ftp://x.fr', null, false],
      ['', null, false],
    ];
    for (const [address, note, canOpen] of cases) {
      const v = linkVerdict(address);
      expect(v.canOpen, address).toBe(canOpen);
      if (note === null) expect(v.note, address).toBeNull();
      else expect(v.note, address).toContain(note);
    }
  });

  it('cuts a long link text and keeps the bubble on screen', () => {
    expect(cutLinkText('a'.repeat(61))).toBe(`${'a'.repeat(60)}…`);
    expect(cutLinkText('a'.repeat(60))).toBe('a'.repeat(60));
    expect(bubblePlace(10, 100, null, 1200, 800)).toEqual({ left: 8, top: 114 });
    expect(bubblePlace(1190, 700, 200, 1200, 800)).toEqual({ left: 812, top: 490 });
  });
});
