import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { askUser, confirmCount, confirmDanger, DialogHost, initialFocus, promptText, readTypedInteger, type AskButton } from './dialogs';

afterEach(cleanup);

const b = (id: string, flags: Partial<AskButton> = {}): AskButton => ({ id, label: id, ...flags });

describe('ask queue', () => {
  it('answers at once without a host', async () => {
    await expect(askUser({ title: 't', text: '', buttons: [b('ok')] })).resolves.toBe('cancel');
    await expect(promptText('t', 'l')).resolves.toBeNull();
    await expect(confirmCount({ title: 't', text: [], label: 'l', count: 1, action: 'a' })).resolves.toBe(false);
  });

  it('shows two asks one after the other, in order, and Escape answers cancel', async () => {
    render(<DialogHost />);
    let first!: Promise<string>;
    let second!: Promise<string>;
    act(() => {
      first = askUser({ title: 'Première', text: 'a', buttons: [b('oui'), b('non')] });
      second = askUser({ title: 'Seconde', text: 'b', buttons: [b('oui')] });
    });
    expect(screen.getByRole('alertdialog').getAttribute('aria-label')).toBe('Première');
    fireEvent.click(screen.getByText('non'));
    await expect(first).resolves.toBe('non');
    expect(screen.getByRole('alertdialog').getAttribute('aria-label')).toBe('Seconde');
    fireEvent.keyDown(window, { key: 'Escape' });
    await expect(second).resolves.toBe('cancel');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('answers every open question when the host goes', async () => {
    const host = render(<DialogHost />);
    let asked!: Promise<string>;
    act(() => {
      asked = askUser({ title: 't', text: '', buttons: [b('ok')] });
    });
    host.unmount();
    await expect(asked).resolves.toBe('cancel');
  });

  it('keeps the dialog on a backdrop click', () => {
    render(<DialogHost />);
    act(() => {
      void confirmDanger('Supprimer ?', 'Texte', 'Supprimer');
    });
    const backdrop = document.querySelector('.backdrop')!;
    fireEvent.mouseDown(backdrop);
    expect(screen.getByRole('alertdialog').classList.contains('nudge')).toBe(true);
    // the focus starts on "Annuler" for a risky step
    expect(document.activeElement?.textContent).toBe('Annuler');
  });

  it.each<[AskButton[], string | undefined, number]>([
    [[b('continuer'), b('annuler', { primary: true })], undefined, 1],
    [[b('a', { primary: true }), b('b', { danger: true }), b('c')], undefined, 2],
    [[b('a'), b('b')], undefined, 0],
    [[b('a'), b('b', { primary: true })], 'a', 0],
    [[b('a'), b('b', { primary: true })], 'absent', 0],
  ])('initial focus of %j with focus %j', (buttons, focus, index) => {
    expect(initialFocus(buttons, focus)).toBe(index);
  });
});

describe('count confirmation', () => {
  it.each<[string, number | null]>([
    ['1234', 1234],
    ['1 234', 1234],
    ['1\u202f234', 1234],
    ['1.234', 1234],
    ['1,234', 1234],
    ['1\u2019234', 1234],
    ['12a34', null],
    ['', null],
    ['-3', null],
  ])('reads %j as %j', (typed, value) => {
    expect(readTypedInteger(typed)).toBe(value);
  });

  it('confirms only once the exact count is typed', async () => {
    render(<DialogHost />);
    let confirmed!: Promise<boolean>;
    act(() => {
      confirmed = confirmCount({ title: 'Effacer', text: ['p'], label: 'Nombre', count: 1234, action: 'Effacer tout' });
    });
    const input = screen.getByRole('textbox');
    const button = screen.getByText('Effacer tout') as HTMLButtonElement;
    fireEvent.change(input, { target: { value: '1233' } });
    expect(button.disabled).toBe(true);
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.change(input, { target: { value: '1 234' } });
    expect(button.disabled).toBe(false);
    fireEvent.keyDown(input, { key: 'Enter' });
    await expect(confirmed).resolves.toBe(true);
  });
});
