// The search criteria of the view: when they count as active, and the empty set.
import { finderDefaults, type Finder, type Rule } from '../bridge/generated';
import { markText } from '../text';

/** The empty criteria: every key at the value the core gives it when the page leaves it out. */
export function emptyFinder(): Required<Finder> {
  return structuredClone(finderDefaults);
}

/** A finder with every field present, missing ones at their empty value. */
export function fullFinder(f: Partial<Finder> | null | undefined): Required<Finder> {
  const out = emptyFinder() as Record<string, unknown>;
  for (const [k, v] of Object.entries(f ?? {})) if (v !== undefined && k in out) out[k] = v;
  return out as Required<Finder>;
}

/** A text that is the same for equal finders, whatever the order or omission of their fields. */
export function finderKey(f: Finder | null | undefined): string {
  const x = fullFinder(f);
  return JSON.stringify({
    ...x,
    rules: x.rules.map((r) => ({ field: r.field ?? 'email', op: r.op ?? 'contains', value: r.value ?? '' })),
    results: x.results ? { segment: x.results.segment ?? 'all', sending: x.results.sending ?? null } : null,
  });
}

export function finderActive(f: Finder | null | undefined): boolean {
  if (!f) return false;
  return (
    (f.text ?? '').trim() !== '' ||
    (f.highlights?.length ?? 0) > 0 ||
    f.highlightNone === true ||
    (f.rules?.length ?? 0) > 0 ||
    (f.states?.length ?? 0) > 0 ||
    (f.sent ?? null) !== null ||
    (f.domains?.length ?? 0) > 0 ||
    (f.consent?.length ?? 0) > 0 ||
    (f.opened ?? null) !== null ||
    (f.clicked ?? null) !== null ||
    (f.unsubscribed ?? null) !== null ||
    (f.results ?? null) !== null
  );
}

/** What the view carries: the finder when active, else none. */
export function finderToSend(f: Finder | null | undefined): Required<Finder> | null {
  return finderActive(f) ? fullFinder(f) : null;
}

export const OPERATORS: { op: string; label: string }[] = [
  { op: 'contains', label: markText('contient') },
  { op: 'not_contains', label: markText('ne contient pas') },
  { op: 'starts', label: markText('commence par') },
  { op: 'not_starts', label: markText('ne commence pas par') },
  { op: 'ends', label: markText('finit par') },
  { op: 'not_ends', label: markText('ne finit pas par') },
  { op: 'equals', label: markText('est égal à') },
  { op: 'not_equals', label: markText('est différent de') },
  { op: 'empty', label: markText('est vide') },
  { op: 'not_empty', label: markText("n'est pas vide") },
];

export const NO_VALUE_OPS = new Set(['empty', 'not_empty']);

export const RESULT_GROUPS: Record<string, string> = {
  all: markText('Tous les envoyés'),
  delivered: markText('Délivrés'),
  opened: markText('Ouvreurs'),
  clicked: markText('Cliqueurs'),
  unopened: markText('Non ouvreurs'),
  unsubscribed: markText('Désabonnés'),
  complained: markText('Plaintes'),
  bounced: markText('NPAI'),
};

export function newRule(): Rule {
  return { field: 'email', op: 'contains', value: '' };
}
