import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Finder } from '../bridge/generated';
import { SearchPane } from './SearchPane';
import { fullFinder } from './finder';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function pane(finder: Finder | null, onFinder: (f: Finder) => void) {
  return (
    <SearchPane columns={[{ id: 3, label: 'Nom', mergeKey: 'Nom', position: 0, width: null }]} finder={finder} viewLen={4} total={10}
      highlightName={(c) => `c${c}`} onFinder={onFinder} onSelectAll={() => {}} onClose={() => {}} focus={0} />
  );
}

describe('search pane', () => {
  it('sends the latest copy 250 ms after the last change, and the echo does not disturb typing', () => {
    vi.useFakeTimers();
    const sent: Finder[] = [];
    const view = render(pane(null, (f) => sent.push(f)));
    const input = screen.getByPlaceholderText('texte, adresse, nom…') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'du' } });
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.change(input, { target: { value: 'dup' } });
    act(() => void vi.advanceTimersByTime(250));
    expect(sent.map((f) => f.text)).toEqual(['dup']);

    // the user types on while the core answers with the finder it stored (fields in its own form)
    fireEvent.change(input, { target: { value: 'dupo' } });
    view.rerender(pane(fullFinder({ mode: 'contains', text: 'dup', rules: [] }), (f) => sent.push(f)));
    expect(input.value).toBe('dupo');

    // a finder set from elsewhere replaces the copy and is not sent back
    view.rerender(pane(fullFinder({ text: 'martin', states: ['ok'] }), (f) => sent.push(f)));
    expect(input.value).toBe('martin');
    act(() => void vi.advanceTimersByTime(1000));
    expect(sent.map((f) => f.text)).toEqual(['dup']);
  });

  it('shows a rule on a deleted column, hides the value of "est vide", and the and/or choice from two rules', () => {
    const rules = [{ field: 'c99', op: 'empty', value: 'kept' }];
    const view = render(pane(fullFinder({ rules }), () => {}));
    expect(screen.getByDisplayValue('(colonne supprimée)')).toBeTruthy();
    expect(screen.queryByPlaceholderText('valeur')).toBeNull();
    expect(screen.queryByDisplayValue('Toutes les contraintes (Et)')).toBeNull();
    fireEvent.click(screen.getByText('Ajouter une contrainte'));
    expect(screen.getByDisplayValue('Toutes les contraintes (Et)')).toBeTruthy();
    expect(screen.getAllByPlaceholderText('valeur')).toHaveLength(1);
    view.unmount();
  });
});
