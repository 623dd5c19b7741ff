// The account record: read at once, every five minutes and whenever the window gets the focus; a
// failure keeps the last record and shows its text.
import { useCallback, useEffect, type Dispatch } from 'react';
import { apiUser, errorText } from '../../bridge';
import type { ShellAction } from './shellState';

export const ACCOUNT_POLL_MS = 300_000;

export function useAccountRecord(dispatch: Dispatch<ShellAction>): () => void {
  const readAccount = useCallback(() => {
    apiUser()
      .then((a) => dispatch({ type: 'accountRead', account: a }))
      .catch((e: unknown) => dispatch({ type: 'accountFailed', error: errorText(e) }));
  }, [dispatch]);
  useEffect(() => {
    readAccount();
    const timer = setInterval(readAccount, ACCOUNT_POLL_MS);
    window.addEventListener('focus', readAccount);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', readAccount);
    };
  }, [readAccount]);
  return readAccount;
}
