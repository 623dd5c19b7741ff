import { afterEach, describe, expect, it, vi } from 'vitest';
import { drainTypeAhead, startTypeAhead, stopTypeAhead, typeAheadActive } from './typeahead';

const type = (key: string, shiftKey = false) => window.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, cancelable: true }));

describe('type-ahead buffer', () => {
  afterEach(() => {
    stopTypeAhead();
    vi.useRealTimers();
  });

  it('hands "abc Tab def Enter" to two editors, one after the other', () => {
    vi.useFakeTimers();
    startTypeAhead();
    for (const k of ['a', 'b', 'x', 'Backspace', 'c']) type(k);
    type('Tab');
    for (const k of 'def') type(k);
    type('Enter');
    expect(drainTypeAhead()).toEqual({ text: 'abc', move: 'next' });
    expect(typeAheadActive()).toBe(true);
    expect(drainTypeAhead()).toEqual({ text: 'def', move: 'down' });
    expect(typeAheadActive()).toBe(false);
  });

  it('stops 1.5 s after a Tab when no editor drains it, and keeps modified keys out', () => {
    vi.useFakeTimers();
    startTypeAhead();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }));
    type('Tab', true);
    expect(drainTypeAhead()).toEqual({ text: '', move: 'prev' });
    vi.advanceTimersByTime(1_500);
    expect(typeAheadActive()).toBe(false);
  });
});
