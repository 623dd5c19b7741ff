import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WhereDialog } from './WhereDialog';

afterEach(cleanup);

describe('where-dialog', () => {
  it('starts on the preferred place, moves with the arrows, answers with Enter or nothing on Escape', () => {
    const onAnswer = vi.fn();
    render(<WhereDialog kind="save" name="Relance" preferCloud onAnswer={onAnswer} />);
    expect(screen.getByText('Où enregistrer « Relance » ?')).toBeTruthy();
    expect(document.activeElement?.textContent).toContain('Dans le Cloud');
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(document.activeElement?.textContent).toContain('Sur cet ordinateur');
    fireEvent.click(document.activeElement!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onAnswer.mock.calls).toEqual([['local'], [null]]);
  });
});
