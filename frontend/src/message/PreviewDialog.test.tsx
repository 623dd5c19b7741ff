import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installShell, removeShell } from '../test/fakeShell';
import { PreviewDialog } from './PreviewDialog';

afterEach(() => {
  cleanup();
  removeShell();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const preview = (index: number, empty: string[] = []) => ({
  index,
  total: 12345,
  rowId: index + 1,
  email: `r${index}@x.fr`,
  state: 'ok',
  fromEmail: 'moi@x.fr',
  fromName: '',
  replyTo: '',
  subject: 'Objet',
  html: '<p>x</p>',
  unknown: [],
  empty,
  attachments: [],
});

describe('the preview pager', () => {
  it('writes its numbers with the thousands separator and reads them back typed either way', async () => {
    const fake = installShell({ message_preview: (a: { index: number }) => preview(a.index) });
    render(<PreviewDialog index={1233} onClose={() => {}} />);
    await flush();
    const field = screen.getByLabelText('Numéro du destinataire') as HTMLInputElement;
    expect(field.value).toBe('1\u202f234');
    expect(document.querySelector('.ph-nav')?.textContent).toContain('/ 12\u202f345');
    fireEvent.change(field, { target: { value: '10 000' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(fake.lastDocCall().args).toEqual({ index: 9999 });
    expect(field.value).toBe('10\u202f000');
  });
});

describe('the preview of a recipient with empty merge fields', () => {
  it.each([
    [[], null],
    [['Prénom'], 'Pour r0@x.fr, ce champ de fusion est vide : {{Prénom}}. Le message lui arrivera avec un blanc à sa place.'],
    [['Nom', 'Prénom'], 'Pour r0@x.fr, ces champs de fusion sont vides : {{Nom}}, {{Prénom}}. Le message lui arrivera avec des blancs à leur place.'],
  ])('%j', async (empty, text) => {
    installShell({ message_preview: (a: { index: number }) => preview(a.index, empty) });
    render(<PreviewDialog index={0} onClose={() => {}} />);
    await flush();
    const band = [...document.querySelectorAll('.banner.warn')].map((b) => b.textContent);
    expect(band).toEqual(text ? [text] : []);
  });
});
