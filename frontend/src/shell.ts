// The only module that touches the page-side API the desktop shell injects into the main
// window. Everything else goes through these functions (or the bridge built on them).

export interface ShellApi {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  shell(op: string, args: object): Promise<unknown>;
}

declare global {
  interface Window {
    __RUVARIVEDO__?: ShellApi;
  }
}

export const APP_REQUIRED = "Cette fonction nécessite l'application Ruvarivedo.";

/** True when the shell's API is present; checked at every call, never cached. */
export function shellPresent(): boolean {
  return typeof window !== 'undefined' && '__RUVARIVEDO__' in window;
}

function api(): ShellApi | null {
  return shellPresent() ? (window.__RUVARIVEDO__ ?? null) : null;
}

// A synchronous throw from the shell becomes a rejection like any other failure.
async function guarded(run: (shell: ShellApi) => Promise<unknown>, missing: string): Promise<unknown> {
  const shell = api();
  if (!shell) throw missing;
  return run(shell);
}

/** Runs an app command; rejects with the failure text. */
export function invoke<T = unknown>(cmd: string, args: object = {}, missing = APP_REQUIRED): Promise<T> {
  return guarded((s) => s.invoke(cmd, args ?? {}), missing) as Promise<T>;
}

/** Subscribes to a shell event; outside the application nothing is subscribed. */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const shell = api();
  if (!shell) return () => {};
  let unlisten: () => void;
  try {
    unlisten = shell.listen(event, handler);
  } catch {
    return () => {};
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    try {
      unlisten();
    } catch {
      // the window is going away: nothing left to unsubscribe from
    }
  };
}

function op<T>(name: string, args: object, missing = APP_REQUIRED): Promise<T> {
  return guarded((s) => s.shell(name, args), missing) as Promise<T>;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
  defaultPath?: string | null;
  title?: string | null;
}

export interface SaveDialogOptions {
  defaultPath?: string | null;
  filters?: FileFilter[];
  title?: string | null;
}

/** A saved path with its extension added; `replaces` when that made it the name of an existing file. */
export interface SavedPath {
  path: string;
  replaces: boolean;
}

/** Native save dialog that adds the extension to a name that lacks it. */
export async function dialogSaveWithExtension(options: SaveDialogOptions, extension: string): Promise<SavedPath | null> {
  const chosen = await op<unknown>('dialog_save', {
    defaultPath: options.defaultPath ?? null,
    filters: options.filters ?? [],
    title: options.title ?? null,
    extension,
  });
  if (chosen === null || typeof chosen !== 'object') return null;
  const c = chosen as { path?: unknown; replaces?: unknown };
  return typeof c.path === 'string' ? { path: c.path, replaces: c.replaces === true } : null;
}

/** Native open dialog: a path, a list of paths (multiple) or null when cancelled. */
export function dialogOpen(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return op('dialog_open', {
    multiple: options.multiple ?? false,
    directory: options.directory ?? false,
    filters: options.filters ?? [],
    defaultPath: options.defaultPath ?? null,
    title: options.title ?? null,
  });
}

/** Native save dialog: the chosen path or null. */
export function dialogSave(options: SaveDialogOptions = {}): Promise<string | null> {
  return op('dialog_save', {
    defaultPath: options.defaultPath ?? null,
    filters: options.filters ?? [],
    title: options.title ?? null,
  });
}

/** Opens an address with the system's handler (browser, mail program, telephone link). */
export async function openUrl(url: string): Promise<void> {
  if (!shellPresent()) {
    // development in a plain browser: a new tab that cannot reach back into the page
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  await op('open_url', { url });
}

/** Shows a file or folder in the file manager. */
export async function reveal(path: string): Promise<void> {
  await op('reveal', { path });
}

export async function setTitle(title: string): Promise<void> {
  if (!shellPresent()) {
    document.title = title;
    return;
  }
  await op('window_set_title', { title });
}

/** The web view's own language (the order of date and time fields), as the interface's. */
export async function setWindowLanguage(lang: 'fr' | 'en'): Promise<void> {
  if (!shellPresent()) return;
  await op('window_set_language', { lang });
}

/** Closes the main window for good (after a close request the page accepted). */
export async function destroy(): Promise<void> {
  if (!shellPresent()) return;
  await op('window_destroy', {});
}

/** The main window's close was prevented; the handler decides and calls destroy(). */
export function onCloseRequested(handler: () => void): () => void {
  return listen('close-requested', () => handler());
}

export type DragDropType = 'enter' | 'over' | 'leave' | 'drop';

export interface DragDropEvent {
  type: DragDropType;
  paths: string[];
}

export function onDragDrop(handler: (event: DragDropEvent) => void): () => void {
  return listen('drag-drop', (payload) => {
    const p = (payload ?? {}) as { type?: unknown; paths?: unknown };
    if (p.type !== 'enter' && p.type !== 'over' && p.type !== 'leave' && p.type !== 'drop') return;
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
    handler({ type: p.type, paths });
  });
}
