// One query of a results page: asked a moment after its criteria settle (or at once), a newer
// change cancelling the pending request, and an answer that comes after a newer change or after
// the page was left dropped.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import type { ResultsServices, ResultsState } from './useResults';

export function useQuery<T>(
  ask: (() => Promise<T>) | null,
  key: string,
  delay: number,
  onFail: (text: string) => void,
): T | null {
  const [answer, setAnswer] = useState<T | null>(null);
  const asked = useRef(0);
  const fail = useRef(onFail);
  fail.current = onFail;
  const run = useRef(ask);
  run.current = ask;

  useEffect(() => {
    const mine = ++asked.current;
    if (!run.current) return;
    const go = () => {
      const call = run.current;
      if (!call) return;
      call().then(
        (r) => mine === asked.current && setAnswer(r),
        (e) => mine === asked.current && fail.current(errorText(e)),
      );
    };
    if (delay <= 0) {
      go();
      return () => {
        asked.current++;
      };
    }
    const timer = setTimeout(go, delay);
    return () => {
      clearTimeout(timer);
      asked.current++;
    };
  }, [key, delay]);

  return answer;
}

/** The query of a page once it has results, asked again after each synchronisation, a failure shown as a notice. */
export function useResultsQuery<T, Q>(
  results: ResultsState,
  services: ResultsServices,
  ask: (query: Q) => Promise<unknown>,
  query: Q,
  delay: number,
): T | null {
  const ready = results.send !== null && results.sendings.length > 0;
  return useQuery<T>(
    ready ? () => ask(query) as Promise<T> : null,
    JSON.stringify([ready, results.reload, query]),
    delay,
    (text) => services.showNotice(text, true),
  );
}
