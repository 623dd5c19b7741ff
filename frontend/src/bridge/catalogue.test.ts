import { describe, expect, it } from 'vitest';
import { subCommandNames } from './generated';

// The bridge's files as written.
const sources = import.meta.glob<string>(['./*.ts', '!./*.test.ts', '!./generated.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

// The sub-commands the wrappers send, by the function they go through.
function namesCalledWith(fn: string): Set<string> {
  const names = new Set<string>();
  for (const text of Object.values(sources)) {
    for (const m of text.matchAll(new RegExp(`\\b${fn}\\(\\s*'([a-z0-9_]+)'`, 'g'))) names.add(m[1]);
  }
  return names;
}

describe("the bridge and the core's catalogue", () => {
  it('every sub-command the core knows has a typed wrapper, and every typed wrapper a sub-command', () => {
    expect([...namesCalledWith('callDoc')].sort()).toEqual([...subCommandNames].sort());
  });
});
