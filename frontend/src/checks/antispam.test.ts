import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../text';
import { cleanDescription, errorLeadsToMessage, linkAction, meterPercent, scoreText, verdict } from './antispam';

afterEach(() => setCurrentLocale('fr'));

describe('score meter', () => {
  it.each([
    [2.5, 5, 50],
    [0, 5, 0],
    [5, 5, 100],
    [9.3, 5, 100],
    [-1.2, 5, 0],
    [1, 0, 100],
    [0, 0, 0],
  ])('score %d against %d fills %d %%', (score, threshold, percent) => {
    expect(meterPercent(score, threshold)).toBe(percent);
  });

  it.each([
    ['fr', 3.14159, '3,1'],
    ['fr', 5, '5'],
    ['fr', -0.75, '-0,8'],
    ['en', 12.25, '12.3'],
  ] as const)('%s writes %d as %s', (lang, n, text) => {
    setCurrentLocale(lang);
    expect(scoreText(n).replace('\u2212', '-')).toBe(text);
  });
});

describe('verdict', () => {
  it.each([
    ['ok', 'ok', 'Aucun risque spam détecté.'],
    ['warning', 'warn', 'Quelques points à surveiller.'],
    ['fail', 'ko', "Risque spam élevé : l'envoi est bloqué tant que le score atteint le seuil."],
    ['blocked?', 'ok', 'Aucun risque spam détecté.'],
  ])('%s', (status, tone, text) => {
    expect(verdict(status)).toEqual({ tone, text });
  });

  it.each([
    ['Analyse impossible : choisissez un expéditeur et créez le message.', true],
    ['Analysis impossible: choose a SENDER first.', true],
    ['Le service d\'analyse antispam ne répond pas (délai dépassé).', false],
    ['Service d\'analyse antispam injoignable : refused', false],
  ])('%s leads to the message page: %s', (text, expected) => {
    expect(errorLeadsToMessage(text)).toBe(expected);
  });
});

describe('rule descriptions', () => {
  it.each([
    ['keeps the text elements', '<p>Un <b>gras</b>, <i>un</i> <em>peu</em><br><u>souligné</u></p>', '<p>Un <b>gras</b>, <i>un</i> <em>peu</em><br><u>souligné</u></p>'],
    ['drops a script and its code', '<p>Texte<script>alert(1)</script></p>', '<p>Texte</p>'],
    ['drops an image', '<p>A<img src="x" onerror="alert(1)">B</p>', '<p>AB</p>'],
    ['keeps the content of other elements', '<div><h1>Titre</h1><table><tr><td>case</td></tr></table></div>', 'Titrecase'],
    ['removes every attribute', '<p class="x" style="color:red" onclick="f()"><span id="s">t</span></p>', '<p><span>t</span></p>'],
    ['keeps a web link', '<a href="https://aide.example/spam" target="_blank">aide</a>', '<a href="https://aide.example/spam">aide</a>'],
    ['keeps a web link in capitals', '<a href="HTTP://X.example">x</a>', '<a href="HTTP://X.example">x</a>'],
    ['keeps the domains link', '<a href="#domains">domaines</a>', '<a href="#domains">domaines</a>'],
    ['empties a javascript link', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['empties a relative link', '<a href="/local">x</a>', '<a>x</a>'],
    ['empties an address that only looks like the web', '<a href=" https://x.example">x</a>', '<a>x</a>'],
    ['keeps lists', '<ul><li>un</li></ul><ol><li>deux</li></ol>', '<ul><li>un</li></ul><ol><li>deux</li></ol>'],
    ['escapes text that reads like markup', '&lt;img src=x onerror=alert(1)&gt;', '&lt;img src=x onerror=alert(1)&gt;'],
    ['drops a style sheet', '<style>p{color:red}</style><p>t</p>', '<p>t</p>'],
  ])('%s', (_name, html, clean) => {
    expect(cleanDescription(html)).toBe(clean);
  });

  it.each([
    ['#domains', { kind: 'fix', fix: 'domains' }],
    ['https://aide.example/x', { kind: 'open', url: 'https://aide.example/x' }],
    ['Http://aide.example/x', { kind: 'open', url: 'Http://aide.example/x' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['#other', { kind: 'none' }],
    [null, { kind: 'none' }],
  ])('a click on %s', (href, action) => {
    expect(linkAction(href)).toEqual(action);
  });
});
