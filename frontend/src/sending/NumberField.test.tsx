import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NumberField } from './NumberField';

afterEach(cleanup);

describe('number field', () => {
  it.each<[string, 'Enter' | 'blur' | 'Escape', string, number | null]>([
    // typed, how it is left, text shown after, value committed (null: no commit)
    ['2,6', 'Enter', '3', 3],
    [' 1 500 ', 'blur', '1500', 1500],
    ['0', 'Enter', '1', 1],
    ['', 'blur', '60', null],
    ['douze', 'Enter', '60', null],
    ['60', 'Enter', '60', null], // unchanged: no commit
    ['900', 'Escape', '60', null],
  ])('%j left by %s shows %j and commits %j', (typed, how, shown, committed) => {
    const onCommit = vi.fn();
    render(<NumberField label="Taille" value={60} onCommit={onCommit} />);
    const input = screen.getByLabelText('Taille') as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: typed } });
    if (how === 'blur') fireEvent.blur(input);
    else fireEvent.keyDown(input, { key: how });
    expect(input.value).toBe(shown);
    expect(onCommit.mock.calls).toEqual(committed === null ? [] : [[committed]]);
  });

  it('keeps what is typed while focused, and follows outside changes once left', () => {
    const { rerender } = render(<NumberField label="Taille" value={60} onCommit={() => {}} />);
    const input = screen.getByLabelText('Taille') as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: '7' } });
    rerender(<NumberField label="Taille" value={120} onCommit={() => {}} />);
    expect(input.value).toBe('7');
    fireEvent.keyDown(input, { key: 'Escape' });
    rerender(<NumberField label="Taille" value={180} onCommit={() => {}} />);
    expect(input.value).toBe('180');
  });
});
