import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { insertAt } from './insertText';
import { MergeInput } from './MergeInput';
import { readRecentEmojis, rememberEmoji, RECENT_KEY } from './emojis';

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

function Subject(props: { columns: { label: string }[]; onManage?: () => void; start?: string }) {
  const [value, setValue] = useState(props.start ?? '');
  return (
    <MergeInput
      label="Objet"
      emoji
      value={value}
      onChange={setValue}
      columns={props.columns}
      functions={['Politesse']}
      dateFields={["Date d'envoi"]}
      onManageFunctions={props.onManage}
    />
  );
}

const field = () => screen.getByLabelText('Objet') as HTMLInputElement;
const openFields = () => fireEvent.click(screen.getByRole('button', { name: 'Insérer un champ de personnalisation' }));
const menuItems = () => screen.getAllByRole('menuitem').map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);

// Rendering the menu and the picker is slow in jsdom on a busy machine.
describe('merge-field input', { timeout: 20000 }, () => {
  it('puts the text in place of the selection, else at the caret', () => {
    expect(insertAt('Bonjour !', 7, 7, ' {{Prénom}}')).toEqual({ value: 'Bonjour {{Prénom}} !', caret: 18 });
    expect(insertAt('Bonjour XX !', 8, 10, '{{Nom}}')).toEqual({ value: 'Bonjour {{Nom}} !', caret: 15 });
    expect(insertAt('abc', null, null, '!')).toEqual({ value: 'abc!', caret: 4 });
    expect(insertAt('abc', 9, 12, '!')).toEqual({ value: 'abc!', caret: 4 });
  });

  it('offers the columns, the functions, the dates and the functions editor, and inserts over the selection', () => {
    const manage = vi.fn();
    render(<Subject columns={[{ label: 'Prénom' }, { label: 'Ville' }]} onManage={manage} start="Bonjour XX, ça va ?" />);
    field().setSelectionRange(8, 10);
    openFields();
    expect(menuItems()).toEqual([
      ['Prénom', false],
      ['Ville', false],
      ['Politesse', false],
      ["Date d'envoi", false],
      ['Gérer mes fonctions…', false],
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Prénom' }));
    expect(field().value).toBe('Bonjour {{Prénom}}, ça va ?');
    expect(screen.queryByRole('menu')).toBeNull();
    openFields();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Gérer mes fonctions…' }));
    expect(manage).toHaveBeenCalledOnce();
  });

  it('says when the list has no column', () => {
    render(<Subject columns={[]} />);
    openFields();
    expect(menuItems()[0]).toEqual(['Aucune colonne dans la liste', true]);
  });

  it('inserts a picked emoji and keeps the sixteen most recent, newest first, without repeats', () => {
    render(<Subject columns={[]} start="Promo" />);
    field().setSelectionRange(5, 5);
    fireEvent.click(screen.getByRole('button', { name: 'Insérer un emoji' }));
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Insérer 🎉' })));
    expect(field().value).toBe('Promo🎉');
    expect(readRecentEmojis()).toEqual(['🎉']);
    for (let i = 0; i < 17; i += 1) rememberEmoji(String(i));
    rememberEmoji('5');
    const recent = readRecentEmojis();
    expect(recent).toHaveLength(16);
    expect(recent[0]).toBe('5');
    expect(recent.filter((e) => e === '5')).toHaveLength(1);
    window.localStorage.setItem(RECENT_KEY, '{pas du json');
    expect(readRecentEmojis()).toEqual([]);
  });
});
