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
  // Each answer and failure with the key it was asked for, so that a new key shows neither at once.
  const [answer, setAnswer] = useState<{ key: string; value: T } | null>(null);
  const [failure, setFailure] = useState<{ key: string; error: unknown } | null>(null);
  const [pending, setPending] = useState(false);
  const [round, setRound] = useState(0);
  const latest = useRef({ ask, options });
  latest.current = { ask, options };

  useEffect(() => {
    const { delay = 0, every } = latest.current.options;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const go = () => {
      const call = latest.current.ask;
      if (!call) return;
      setPending(true);
      setFailure(null);
      call().then(
        (value) => {
          if (!live) return;
          setAnswer({ key, value });
          latest.current.options.onAnswer?.(value);
        },
        (error: unknown) => {
          if (!live) return;
          setFailure({ key, error: error ?? new Error('failed') });
          latest.current.options.onFail?.(error);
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
  const data = answer === null || (options.reset && answer.key !== key) ? null : answer.value;
  const error = failure !== null && failure.key === key ? failure.error : null;
  return { data, error, pending, again };
}
