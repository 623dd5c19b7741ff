// The results state every results page stands on: the send record read on opening, the sendings
// that have results, the synchronisation of tracking results (automatic once per opening when
// they are stale) and a counter that makes the page reload its data after each one.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, resultsRefresh, sendState } from '../bridge';
import type { SendState, SendingRow } from '../bridge/generated';
import { needsSync, sendingsWithResults } from './model';
import { useQuery } from '../ui/useQuery';

export interface ResultsServices {
  applyInfo(info: unknown): void;
  showNotice(text: string, long?: boolean): void;
}

export interface ResultsState {
  /** Null until `send_state` has answered. */
  send: SendState | null;
  sendings: SendingRow[];
  busy: boolean;
  /** Bumped after each synchronisation. */
  reload: number;
  refresh(): Promise<void>;
}

export function useResults(services: ResultsServices, autoSync: boolean): ResultsState {
  const cb = useRef(services);
  cb.current = services;
  const [send, setSend] = useState<SendState | null>(null);
  const [busy, setBusy] = useState(false);
  const [reload, setReload] = useState(0);
  const alive = useRef(true);
  const running = useRef(false);

  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const reply = await resultsRefresh(false);
      if (!alive.current) return;
      if (reply?.info) cb.current.applyInfo(reply.info);
      if (reply?.send) setSend(reply.send);
      setReload((n) => n + 1);
    } catch (e) {
      if (alive.current) cb.current.showNotice(errorText(e), true);
    } finally {
      running.current = false;
      if (alive.current) setBusy(false);
    }
  }, []);

  // The refresh is an action that may end after the page left: it checks `alive` itself.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  // Once per opening of the page.
  useQuery(sendState, 'send', {
    onAnswer: (state) => {
      setSend(state);
      if (autoSync && needsSync(sendingsWithResults(state.sendings).length, state.eventsRefreshedAt)) void refresh();
    },
    onFail: (e) => cb.current.showNotice(errorText(e), true),
  });

  return { send, sendings: send ? sendingsWithResults(send.sendings) : [], busy, reload, refresh };
}
