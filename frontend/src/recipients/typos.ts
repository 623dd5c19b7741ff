// How many addresses of the list seem mistyped, for the import's report and the sending's
// confirmation; none when the core cannot tell.
import { domainsTypos } from '../bridge';

export async function countMistyped(): Promise<number> {
  try {
    const lines = (await domainsTypos()) as { count?: number }[];
    return Array.isArray(lines) ? lines.reduce((n, l) => n + (l.count ?? 0), 0) : 0;
  } catch {
    return 0;
  }
}
