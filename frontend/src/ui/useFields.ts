// The state of a large page in one reducer: the page names the fields it changes together, each
// field a value or an update of its old value (no field holds a function); a patch that changes
// nothing keeps the state.
import { useMemo, useReducer } from 'react';

export type Patch<S> = { [K in keyof S]?: S[K] | ((old: S[K]) => S[K]) };

export function applyPatch<S extends object>(state: S, patch: Patch<S>): S {
  let next: S | null = null;
  for (const key of Object.keys(patch) as (keyof S)[]) {
    const change = patch[key];
    const value = typeof change === 'function' ? (change as (old: S[keyof S]) => S[keyof S])(state[key]) : (change as S[keyof S]);
    if (Object.is(value, state[key])) continue;
    next ??= { ...state };
    next[key] = value;
  }
  return next ?? state;
}

export type Setters<S> = { [K in keyof S]-?: (change: S[K] | ((old: S[K]) => S[K])) => void };

/** The state, a stable `patch` for changes of several fields at once, and a stable setter per field. */
export function useFields<S extends object>(initial: () => S): [S, (patch: Patch<S>) => void, Setters<S>] {
  const [state, patch] = useReducer(applyPatch<S>, undefined, initial);
  const set = useMemo(
    () =>
      new Proxy({} as Setters<S>, {
        get: (cache, key) => ((cache as Record<PropertyKey, unknown>)[key] ??= (change: unknown) => patch({ [key]: change } as Patch<S>)),
      }),
    [],
  );
  return [state, patch, set];
}
