// A reply of the core in a test that is about a few of its keys only. The core writes every key
// of a reply (generated.ts); a case that leaves some out says the reader under test needs no other.
export function someKeys<T>(keys: Partial<T>): T {
  return keys as T;
}
