// A stand-in for the page-side API the desktop shell injects, for tests.
import { vi } from 'vitest';
import type { ShellApi } from '../shell';

export interface FakeShell {
  invoke: ReturnType<typeof vi.fn>;
  shell: ReturnType<typeof vi.fn>;
  /** Sends an event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  /** The last doc_call's {cmd, args, apiUrl}. */
  lastDocCall(): { cmd: string; args: unknown; apiUrl: string };
}

type Replies = Record<string, unknown | ((args: any) => unknown)>;

/**
 * Installs the fake. `docReplies` answers doc_call by sub-command, `appReplies` the other app
 * commands, `shellReplies` the shell operations; an Error value becomes a rejection with its text.
 */
export function installShell(docReplies: Replies = {}, appReplies: Replies = {}, shellReplies: Replies = {}): FakeShell {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const answer = async (table: Replies, key: string, args: unknown) => {
    const r = table[key];
    const v = typeof r === 'function' ? (r as (a: unknown) => unknown)(args) : r;
    if (v instanceof Error) throw v.message;
    return v ?? null;
  };
  const invoke = vi.fn((cmd: string, args: any) =>
    cmd === 'doc_call' ? answer(docReplies, args.cmd, args.args) : answer(appReplies, cmd, args),
  );
  const shell = vi.fn((op: string, args: unknown) => answer(shellReplies, op, args));
  const api: ShellApi = {
    invoke,
    shell,
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  window.__RUVARIVEDO__ = api;
  return {
    invoke,
    shell,
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    lastDocCall() {
      const call = invoke.mock.calls.filter((c) => c[0] === 'doc_call').at(-1);
      if (!call) throw new Error('no doc_call made');
      return call[1];
    },
  };
}

export function removeShell(): void {
  delete window.__RUVARIVEDO__;
}
