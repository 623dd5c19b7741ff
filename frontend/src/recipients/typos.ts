// The mistyped domains the user chose to keep (left unticked, or "Ne rien changer") are not
// offered again after a later import while the application runs.
const kept = new Set<string>();

export function keepTypos(domains: string[]): void {
  for (const d of domains) kept.add(d);
}

export function unkeptTypos<T extends { domain: string }>(lines: T[]): T[] {
  return lines.filter((l) => !kept.has(l.domain));
}
