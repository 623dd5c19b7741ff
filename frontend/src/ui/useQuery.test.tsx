import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useQuery, type QueryOptions } from './useQuery';

// Calls answered by hand, in any order.
function calls() {
  const out: { arg: string; resolve(v: string): void; reject(e: unknown): void }[] = [];
  const ask = (arg: string) => () =>
    new Promise<string>((resolve, reject) => {
      out.push({ arg, resolve, reject });
    });
  return { out, ask };
}

const settle = () => act(async () => {});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useQuery', () => {
  it('drops a reply that comes after a newer key or after the component left', async () => {
    const { out, ask } = calls();
    const onAnswer = vi.fn();
    const { result, rerender, unmount } = renderHook(({ k }: { k: string }) => useQuery(ask(k), k, { onAnswer }), {
      initialProps: { k: 'a' },
    });
    rerender({ k: 'b' });
    out[1].resolve('B');
    await settle();
    out[0].resolve('A');
    await settle();
    expect(result.current.data).toBe('B');
    expect(onAnswer.mock.calls).toEqual([['B']]);
    rerender({ k: 'c' });
    unmount();
    out[2].resolve('C');
    await settle();
    expect(onAnswer.mock.calls).toEqual([['B']]);
  });

  it('waits for the key to settle, forgets on reset, and shows the failure of the latest call only', async () => {
    const { out, ask } = calls();
    const options: QueryOptions<string> = { delay: 300, reset: true };
    const { result, rerender } = renderHook(({ k }: { k: string }) => useQuery(ask(k), k, options), { initialProps: { k: 'a' } });
    rerender({ k: 'ab' });
    await act(async () => vi.advanceTimersByTime(300));
    expect(out.map((c) => c.arg)).toEqual(['ab']);
    out[0].reject(new Error('down'));
    await settle();
    expect(result.current.error).toBeInstanceOf(Error);
    out.length = 0;
    act(() => result.current.again());
    await act(async () => vi.advanceTimersByTime(300));
    expect(result.current.error).toBeNull();
    out[0].resolve('AB');
    await settle();
    expect(result.current.data).toBe('AB');
    rerender({ k: 'abc' });
    expect(result.current.data).toBeNull();
  });

  it('polls after each reply or failure until the component leaves', async () => {
    const { out, ask } = calls();
    const { unmount } = renderHook(() => useQuery(ask('p'), 'p', { every: 250 }));
    out[0].reject(new Error('busy'));
    await settle();
    await act(async () => vi.advanceTimersByTime(250));
    expect(out).toHaveLength(2);
    unmount();
    out[1].resolve('x');
    await settle();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(out).toHaveLength(2);
  });
});
