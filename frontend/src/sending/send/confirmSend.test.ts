import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from '../../test/fakeShell';
import { setCurrentLocale } from '../../text';
import { personalFolder, sendingTypos, shownSubject, tagsFilled } from './confirmSend';

beforeEach(() => setCurrentLocale('fr'));
afterEach(() => removeShell());

const template = 'Les nouveautés de printemps, {{Prénom}}';
const preview = (names: string[]) => ({
  message_preview: (a: { index: number }) =>
    a.index < names.length
      ? { index: a.index, total: names.length, email: `r${a.index}@x.fr`, subject: `Les nouveautés de printemps, ${names[a.index]}` }
      : null,
});

describe('the subject quoted by the sending confirmation', () => {
  it.each([
    ['Les nouveautés de printemps, Ana', true],
    ['Les nouveautés de printemps, ', false],
  ])('%s has its merge fields filled: %s', (filled, expected) => {
    expect(tagsFilled(template, filled)).toBe(expected);
  });

  it('takes the first recipient whose merge fields are filled, and names it', async () => {
    installShell(preview(['', '', 'Ana']));
    expect(await shownSubject(template)).toEqual({
      subject: 'Les nouveautés de printemps, Ana',
      note: 'Sujet tel que le lira r2@x.fr.',
    });
  });

  it('says whose field is empty when no recipient fills it', async () => {
    installShell(preview(['', '']));
    expect(await shownSubject(template)).toEqual({
      subject: 'Les nouveautés de printemps, ',
      note: 'Sujet tel que le lira r0@x.fr : un de ses champs de fusion est vide.',
    });
  });

  it('leaves a subject without merge fields as it is', async () => {
    expect(await shownSubject('Printemps')).toEqual({ subject: 'Printemps', note: null });
  });
});

describe('the folder the sending confirmation names', () => {
  const personal = (folder: string) => ({ attachments: [], cloudFiles: [], personal: { folder }, info: null, errors: [] });
  it.each([
    ['one file per recipient', { attachments_list: personal('/home/moi/Relevés') }, '/home/moi/Relevés'],
    ['no personal files', { attachments_list: { ...personal(''), personal: null } }, null],
    ['the list failing', { attachments_list: new Error('base illisible') }, null],
  ])('%s', async (_name, replies, folder) => {
    installShell(replies);
    expect(await personalFolder()).toBe(folder);
  });
});

describe('the mistyped addresses the sending confirmation warns of', () => {
  it.each([
    ['the rows the sending takes', { send_typos: 12, domains_typos: [{ domain: 'gmial.com', count: 14 }] }, 12],
    ['the count failing', { send_typos: new Error('base illisible') }, 0],
  ])('%s', async (_name, replies, n) => {
    installShell(replies);
    expect(await sendingTypos()).toBe(n);
  });
});
