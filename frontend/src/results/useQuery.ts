// One query of a results page: asked a moment after its criteria settle (or at once), a newer
// change cancelling the pending request, and an answer that comes after a newer change or after
// the page was left dropped.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';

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
