// The doc_call channel and what every wrapper shares. `callDoc` accepts only the sub-commands the
// core registers, each with its argument record (generated.ts, written from the core's tables):
// a wrapper that names an unknown sub-command or sends the wrong keys does not compile.
import { APP_REQUIRED, invoke, shellPresent } from '../shell';
import { uiText } from '../text';
import type { AppCommandName, AppCommands, SubCommandName, SubCommands } from './generated';

export type Obj = Record<string, unknown>;

// A stale sign-in record of an older build must not survive a start.
try {
  window.localStorage.removeItem('ruvarivedo.oauth');
} catch {
  // storage unavailable: nothing to remove
}

export interface UiConfig {
  issuerUrl: string;
  clientId: string;
  redirectPort: number;
  apiUrl: string;
  editorUrl: string;
}

const LOCAL_SERVICE = 'http://127.0.0.1:47900';

/** The addresses the application handed the page at start-up (a test's own service), if any. */
function startUpServices(): Partial<UiConfig> {
  const given = (window as { __RUVARIVEDO_SERVICES__?: unknown }).__RUVARIVEDO_SERVICES__;
  if (given === null || typeof given !== 'object') return {};
  const g = given as Record<string, unknown>;
  const out: Partial<UiConfig> = {};
  for (const key of ['issuerUrl', 'apiUrl', 'editorUrl'] as const) if (typeof g[key] === 'string') out[key] = g[key];
  if (typeof g.redirectPort === 'number') out.redirectPort = g.redirectPort;
  return out;
}

export const uiConfig: UiConfig = Object.freeze({
  issuerUrl: import.meta.env.VITE_ISSUER_URL || LOCAL_SERVICE,
  clientId: 'ruvarivedo-desktop',
  redirectPort: 47821,
  apiUrl: import.meta.env.VITE_API_URL || `${LOCAL_SERVICE}/api`,
  editorUrl: import.meta.env.VITE_EDITOR_URL || `${LOCAL_SERVICE}/editor`,
  ...startUpServices(),
});

/** True inside the desktop application; tested at each call. */
export function inApp(): boolean {
  return shellPresent();
}

// ---- helpers shown to every screen ----

/** The text shown for any failure of a call. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  return String(e);
}

/**
 * What a failed call means to its caller. Every failure is a message to show as it stands, except
 * the update of a list linked on another computer, which asks the user first (`what` is the
 * description of the source the update would read).
 */
export type Failure = { kind: 'message'; text: string } | { kind: 'foreign-source'; what: string };

// The core marks that failure with its kind; its text is the prefix, then the description.
const FOREIGN_SOURCE_PREFIX = 'SOURCE_FOREIGN:'.length;

export function failureOf(e: unknown): Failure {
  const text = errorText(e);
  const kind = e !== null && typeof e === 'object' ? (e as { kind?: unknown }).kind : undefined;
  if (kind === 'source-foreign') return { kind: 'foreign-source', what: text.slice(FOREIGN_SOURCE_PREFIX) };
  return { kind: 'message', text };
}

/** The core refused a read or an action on the view the page named: the view changed since. */
export function viewMoved(e: unknown): boolean {
  return e !== null && typeof e === 'object' && (e as { kind?: unknown }).kind === 'view-moved';
}

const DECIMAL = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?\s*$/;

/** A number as it stands, a decimal text read as one; anything unreadable or not finite is 0. */
export function toNumber(v: unknown): number {
  let n: number;
  if (typeof v === 'number') n = v;
  else if (typeof v === 'string' && DECIMAL.test(v)) n = Number(v);
  else n = NaN;
  return Number.isFinite(n) ? n : 0;
}

const LEGACY_EXTENSIONS = new Set(['emailing', 'edb', 'save']);

/** Files of the previous generation, converted rather than opened. */
export function isLegacyFile(path: string): boolean {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot >= 0 && LEGACY_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

let consentAuthor = '';

/** E-mail address of the signed-in user, sent as `by` with consents and imports. */
export function consentBy(): string {
  return consentAuthor;
}

export function setConsentBy(email: string | null | undefined): void {
  consentAuthor = email ?? '';
}

/** Account key of the blocklist cache: technical id, "@", host of the API address. */
export function listsKey(technicalId: string, apiUrl: string = uiConfig.apiUrl): string {
  let host = '';
  try {
    host = new URL(apiUrl).hostname;
  } catch {
    host = '';
  }
  return `${technicalId}@${host || 'api'}`;
}

// ---- the doc_call channel ----

type ArgsOf<K extends SubCommandName> = SubCommands[K]['args'];
type ReplyOf<K extends SubCommandName> = SubCommands[K]['reply'];
/** A sub-command that reads no arguments takes none (or null); any other its record. */
type ArgsParam<K extends SubCommandName> = ArgsOf<K> extends null ? [args?: null] : [args: ArgsOf<K>];

function send<T>(cmd: string, args: object | null | undefined): Promise<T> {
  if (!shellPresent()) return Promise.reject(uiText(APP_REQUIRED));
  return invoke<T>('doc_call', { cmd, args: args ?? {}, apiUrl: uiConfig.apiUrl }, uiText(APP_REQUIRED));
}

/** Runs one campaign sub-command through the core. */
export function callDoc<K extends SubCommandName>(cmd: K, ...args: ArgsParam<K>): Promise<ReplyOf<K>> {
  return send<ReplyOf<K>>(cmd, args[0] ?? null);
}

/** Runs one app command other than doc_call; its name, arguments and reply are typed in generated.ts. */
export function appCommand<K extends AppCommandName>(
  cmd: K,
  args: AppCommands[K]['args'],
): Promise<AppCommands[K]['reply']> {
  return invoke<AppCommands[K]['reply']>(cmd, args, uiText(APP_REQUIRED));
}

export const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const asObject = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
