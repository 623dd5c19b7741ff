// The one transient notice (toast) and the busy label. The shell installs the sinks that record
// notices among the notifications and show the busy label in its status bar.
import { useSyncExternalStore } from 'react';
import { CircleAlert } from 'lucide-react';
import { errorText } from '../bridge';
import { subscribeLocale } from '../text';

export interface NoticeAction {
  label: string;
  fix: string;
}

export interface NoticeOptions {
  level?: 'info' | 'error';
  action?: NoticeAction | null;
  /** The campaign the notice is about, when it is not the one open as it is raised. */
  campaign?: string;
}

export interface Notice {
  seq: number;
  text: string;
  long: boolean;
  level: 'info' | 'error';
  action: NoticeAction | null;
}

export const NOTICE_MS = 3_800;
export const LONG_NOTICE_MS = 8_000;

let current: Notice | null = null;
let seq = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();
let recordSink: ((text: string, long: boolean, options: NoticeOptions) => void) | null = null;
let busySink: ((label: string | null) => void) | null = null;

function notify() {
  for (const l of [...listeners]) l();
}

/** Where shown notices are recorded (the notifications list); null removes it. */
export function setNoticeRecorder(sink: typeof recordSink): void {
  recordSink = sink;
}

/** Where the busy label is shown; null removes it. */
export function setBusySink(sink: typeof busySink): void {
  busySink = sink;
}

/** Replaces the current notice and restarts its timer; the notice is also recorded. */
export function showNotice(text: string, long = false, options: NoticeOptions = {}): void {
  seq += 1;
  current = { seq, text, long, level: options.level ?? 'info', action: options.action ?? null };
  if (timer) clearTimeout(timer);
  timer = setTimeout(() => {
    current = null;
    timer = null;
    notify();
  }, long ? LONG_NOTICE_MS : NOTICE_MS);
  recordSink?.(text, long, {
    level: options.level ?? 'info',
    action: options.action ?? null,
    ...(options.campaign !== undefined && { campaign: options.campaign }),
  });
  notify();
}

/** A failure as a long error notice. */
export function showError(e: unknown, campaign?: string): void {
  showNotice(errorText(e), true, { level: 'error', ...(campaign !== undefined && { campaign }) });
}

/**
 * Shows the label while the action runs; a failure becomes a long error notice (about `campaign`
 * when given) and gives undefined.
 */
export async function runBusy<T>(label: string, action: () => Promise<T>, campaign?: string): Promise<T | undefined> {
  busySink?.(label);
  try {
    return await action();
  } catch (e) {
    showError(e, campaign);
    return undefined;
  } finally {
    busySink?.(null);
  }
}

// A notice is written in the language of the moment it was raised: after a change of language
// it would stand in the other one, so it goes (the notifications list keeps it).
function dismiss() {
  if (!current) return;
  current = null;
  if (timer) clearTimeout(timer);
  timer = null;
  notify();
}
subscribeLocale(dismiss);

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** The notice on screen. With `onAct` its action is a button (the rest of the notice lets the
 *  pointer through); pressing it runs the fix and the notice goes. */
export function NoticeView({ onAct }: { onAct?: (fix: string) => void } = {}) {
  const n = useSyncExternalStore(subscribe, () => current);
  if (!n) return null;
  const error = n.level === 'error';
  const action = onAct ? n.action : null;
  return (
    <div className={`notice${error ? ' notice-error' : ''}`} role={error ? 'alert' : 'status'} key={n.seq}>
      {error && <CircleAlert size={16} className="notice-icon" aria-hidden="true" />}
      <span className="notice-text">{n.text}</span>
      {action && (
        <button
          className="notice-action"
          onClick={() => {
            dismiss();
            onAct!(action.fix);
          }}
        >
          {action.label}
        </button>
      )}
    </div>
  );
}
