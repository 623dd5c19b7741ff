// How many addresses of the list seem mistyped, for the import's report and the sending's
// confirmation; none when the core cannot tell.
import { domainsTypos } from '../bridge';

export async function countMistyped(): Promise<number> {
  try {
    const lines = await domainsTypos();
    return Array.isArray(lines) ? lines.reduce((n, l) => n + (l.count ?? 0), 0) : 0;
  } catch {
    return 0;
  }
}

// The mistyped domains the user chose to keep (left unticked, or "Ne rien changer") are not
// offered again after a later import while the application runs.
const kept = new Set<string>();

export function keepTypos(domains: string[]): void {
  for (const d of domains) kept.add(d);
}

export function unkeptTypos<T extends { domain: string }>(lines: T[]): T[] {
  return lines.filter((l) => !kept.has(l.domain));
}
