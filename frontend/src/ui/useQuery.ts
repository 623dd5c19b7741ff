// One call to the core whose reply only counts while it is the latest: asked when its key changes
// (a moment after, when the key follows typing), on `again()`, and repeatedly when it polls. A reply
// that comes after a newer call, after the key changed or after the component left is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';

export interface QueryOptions<T> {
  /** Milliseconds between a change of the key and the call; a newer change cancels it. */
  delay?: number;
  /** Asks again this long after each reply or failure, while the key holds (progress polling). */
  every?: number;
  /** Forgets the last answer when the key changes, instead of showing it until the next. */
  reset?: boolean;
  onAnswer?(value: T): void;
  onFail?(error: unknown): void;
}

export interface Query<T> {
  /** The latest answer, null before the first. */
  data: T | null;
  /** The failure of the latest call, until the key changes or the next call starts. */
  error: unknown;
  /** A call is out. */
  pending: boolean;
  /** Asks again now, the current answer staying until the new one comes. */
  again(): void;
}

/** `key` stands for everything the call depends on, readiness included; `ask` null asks nothing. */
export function useQuery<T>(ask: (() => Promise<T>) | null, key: string, options: QueryOptions<T> = {}): Query<T> {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [pending, setPending] = useState(false);
  const [round, setRound] = useState(0);
  const latest = useRef({ ask, options });
  latest.current = { ask, options };
  const lastKey = useRef(key);

  useEffect(() => {
    const { delay = 0, every, reset } = latest.current.options;
    if (lastKey.current !== key) {
      if (reset) setData(null);
      setError(null);
    }
    lastKey.current = key;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const go = () => {
      const call = latest.current.ask;
      if (!call) return;
      setPending(true);
      setError(null);
      call().then(
        (value) => {
          if (!live) return;
          setData(value);
          setError(null);
          latest.current.options.onAnswer?.(value);
        },
        (failure: unknown) => {
          if (!live) return;
          setError(failure ?? new Error('failed'));
          latest.current.options.onFail?.(failure);
        },
      ).finally(() => {
        if (!live) return;
        setPending(false);
        if (every !== undefined) timer = setTimeout(go, every);
      });
    };
    if (!latest.current.ask) return;
    if (delay > 0) timer = setTimeout(go, delay);
    else go();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      setPending(false);
    };
  }, [key, round]);

  const again = useCallback(() => setRound((n) => n + 1), []);
  return { data, error, pending, again };
}
