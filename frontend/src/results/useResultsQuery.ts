// The query of a results page once it has results, asked again after each synchronisation, a
// failure shown as a notice.
import { errorText } from '../bridge';
import { useQuery } from '../ui/useQuery';
import type { ResultsServices, ResultsState } from './useResults';

export function useResultsQuery<T, Q>(
  results: ResultsState,
  services: ResultsServices,
  ask: (query: Q) => Promise<T>,
  query: Q,
  delay: number,
): T | null {
  const ready = results.send !== null && results.sendings.length > 0;
  const data = useQuery<T>(ready ? () => ask(query) : null, JSON.stringify([ready, results.reload, query]), {
    delay,
    onFail: (e) => services.showNotice(errorText(e), true),
  }).data;
  // While the results are being synchronised, the figures read before are not final: the page
  // shows them as being read.
  return results.busy ? null : data;
}
