// The one place where questions are asked. Screens await askUser, confirmDanger, promptText or
// confirmCount; the DialogHost mounted by the shell draws them above everything else. With no
// host mounted a question is answered at once with its "no answer" value.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { CircleHelp, TriangleAlert, X } from 'lucide-react';
import { errorText } from '../bridge';
import { uiText } from '../text';
import { Modal } from './Modal';

export interface AskButton {
  id: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}

export interface AskRequest {
  title: string;
  text: string;
  alert?: string | null;
  warning?: boolean;
  buttons: AskButton[];
  focus?: string;
}

export interface CountRequest {
  title: string;
  text: string[];
  label: string;
  count: number;
  action: string;
  alert?: string | null;
}

interface QueuedAsk {
  seq: number;
  request: AskRequest;
  resolve(id: string): void;
}

interface HostState {
  asks: QueuedAsk[];
  text: { title: string; label: string; initial: string; resolve(v: string | null): void } | null;
  count: { request: CountRequest; resolve(v: boolean): void } | null;
}

let state: HostState = { asks: [], text: null, count: null };
let hosts = 0;
let seq = 0;
const listeners = new Set<() => void>();

function update(next: HostState) {
  state = next;
  for (const l of [...listeners]) l();
}

/** Asks a question; resolves with the id of the button pressed, or "cancel" on Escape. */
export function askUser(request: AskRequest): Promise<string> {
  if (hosts === 0) return Promise.resolve('cancel');
  return new Promise((resolve) => {
    seq += 1;
    update({ ...state, asks: [...state.asks, { seq, request, resolve }] });
  });
}

/** A warning with a red confirming button and "Annuler"; true only for the confirmation. */
export async function confirmDanger(title: string, text: string, label: string, alert?: string | null): Promise<boolean> {
  const answer = await askUser({
    title,
    text,
    alert,
    warning: true,
    buttons: [
      { id: 'ok', label, danger: true },
      { id: 'cancel', label: uiText('Annuler') },
    ],
  });
  return answer === 'ok';
}

/** The entered text, trimmed, or null when the dialog is closed. */
export function promptText(title: string, label: string, initial = ''): Promise<string | null> {
  if (hosts === 0) return Promise.resolve(null);
  return new Promise((resolve) => {
    state.text?.resolve(null);
    update({ ...state, text: { title, label, initial, resolve } });
  });
}

/** True when the user typed the count and confirmed. */
export function confirmCount(request: CountRequest): Promise<boolean> {
  if (hosts === 0) return Promise.resolve(false);
  return new Promise((resolve) => {
    state.count?.resolve(false);
    update({ ...state, count: { request, resolve } });
  });
}

/** Digits once spaces, no-break spaces, points, commas and apostrophes are removed; else null. */
export function readTypedInteger(text: string): number | null {
  const digits = text.replace(/[ \u00a0\u202f.,'\u2019]/g, '');
  return /^\d+$/.test(digits) ? Number(digits) : null;
}

/** Which button starts with the focus: `focus`, else the last when one is dangerous, else the primary. */
export function initialFocus(buttons: AskButton[], focus?: string): number {
  if (buttons.length === 0) return -1;
  if (focus !== undefined) {
    const i = buttons.findIndex((b) => b.id === focus);
    return i >= 0 ? i : 0;
  }
  if (buttons.some((b) => b.danger)) return buttons.length - 1;
  const p = buttons.findIndex((b) => b.primary);
  return p >= 0 ? p : 0;
}

export function DialogHeader({ title, onClose }: { title: string; onClose?: () => void }) {
  return (
    <div className="dialog-head">
      <span>{title}</span>
      {onClose && (
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} onClick={onClose}>
          <X size={16} />
        </button>
      )}
    </div>
  );
}

function AskDialog({ ask, onAnswer }: { ask: QueuedAsk; onAnswer(id: string): void }) {
  const r = ask.request;
  const focused = useRef<HTMLButtonElement>(null);
  const start = initialFocus(r.buttons, r.focus);
  useEffect(() => focused.current?.focus(), [ask.seq]);
  const Icon = r.warning ? TriangleAlert : CircleHelp;
  return (
    <Modal layer="host" role="alertdialog" className="ask" label={r.title} onEscape={() => onAnswer('cancel')}>
      <div className="ask-body">
        <Icon size={30} className={r.warning ? 'ico-warn' : 'ico-accent'} />
        <div>
          <h2>{r.title}</h2>
          <p className="ask-text">{r.text}</p>
          {r.alert && <div className="banner warn">{r.alert}</div>}
        </div>
      </div>
      <div className="dialog-foot">
        <span className="spacer" />
        {r.buttons.map((b, i) => (
          <button
            key={b.id}
            ref={i === start ? focused : undefined}
            className={`btn${b.primary ? ' btn-primary' : ''}${b.danger ? ' btn-danger' : ''}`}
            onClick={() => onAnswer(b.id)}
          >
            {b.label}
          </button>
        ))}
      </div>
    </Modal>
  );
}

export interface NameDialogProps {
  title: string;
  label: string;
  initial?: string;
  action?: string;
  /** May fail: its message shows under the field and the dialog stays open. */
  onSubmit(text: string): unknown;
  onClose(): void;
  layer?: 'dialog' | 'host';
}

export function NameDialog(props: NameDialogProps) {
  const [value, setValue] = useState(props.initial ?? '');
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const enabled = value.trim() !== '' && !running;
  const submit = async () => {
    if (!enabled) return;
    setRunning(true);
    try {
      await props.onSubmit(value);
      props.onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };
  return (
    <Modal layer={props.layer} className="ask" label={props.title} onEscape={running ? null : props.onClose}>
      <div className="ask-body">
        <div style={{ flex: 1 }}>
          <h2>{props.title}</h2>
          <label className="field">
            <span>{props.label}</span>
            <input
              ref={input}
              className="wide-input"
              value={value}
              onChange={(e) => {
                setValue(e.target.value);
                setError(null);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void submit();
              }}
            />
          </label>
          {error && <div className="ko small">{error}</div>}
        </div>
      </div>
      <div className="dialog-foot">
        <span className="spacer" />
        <button className="btn btn-primary" disabled={!enabled} onClick={() => void submit()}>
          {props.action ?? uiText('Valider')}
        </button>
        <button className="btn" onClick={props.onClose}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}

function CountDialog({ request, onAnswer }: { request: CountRequest; onAnswer(ok: boolean): void }) {
  const [typed, setTyped] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const matches = readTypedInteger(typed) === request.count;
  return (
    <Modal layer="host" role="alertdialog" className="ask" label={request.title} onEscape={() => onAnswer(false)}>
      <div className="ask-body">
        <TriangleAlert size={30} className="ico-warn" />
        <div style={{ flex: 1 }}>
          <h2>{request.title}</h2>
          {request.text.map((t, i) => (
            <p key={i} className="ask-text">
              {t}
            </p>
          ))}
          {request.alert && <div className="banner warn">{request.alert}</div>}
          <label className="field">
            <span>{request.label}</span>
            <input
              ref={input}
              className="wide-input"
              inputMode="numeric"
              autoComplete="off"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && matches) onAnswer(true);
              }}
            />
          </label>
        </div>
      </div>
      <div className="dialog-foot">
        <span className="spacer" />
        <button className="btn btn-danger" disabled={!matches} onClick={() => onAnswer(true)}>
          {request.action}
        </button>
        <button className="btn" onClick={() => onAnswer(false)}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** Draws the pending count request, else the text request, else the first queued ask. */
export function DialogHost() {
  const s = useSyncExternalStore(subscribe, () => state);
  useEffect(() => {
    hosts += 1;
    return () => {
      hosts -= 1;
      if (hosts > 0) return;
      // The queue goes with the host: every open question is answered "no answer".
      const dropped = state;
      update({ asks: [], text: null, count: null });
      dropped.asks.forEach((a) => a.resolve('cancel'));
      dropped.text?.resolve(null);
      dropped.count?.resolve(false);
    };
  }, []);
  if (s.count) {
    const c = s.count;
    return (
      <CountDialog
        request={c.request}
        onAnswer={(ok) => {
          update({ ...state, count: null });
          c.resolve(ok);
        }}
      />
    );
  }
  if (s.text) {
    const t = s.text;
    let answered = false;
    const answer = (v: string | null) => {
      if (answered) return;
      answered = true;
      update({ ...state, text: null });
      t.resolve(v);
    };
    return (
      <NameDialog
        layer="host"
        title={t.title}
        label={t.label}
        initial={t.initial}
        onSubmit={(v) => answer(v.trim())}
        onClose={() => answer(null)}
      />
    );
  }
  const first = s.asks[0];
  if (!first) return null;
  return (
    <AskDialog
      key={first.seq}
      ask={first}
      onAnswer={(id) => {
        update({ ...state, asks: state.asks.filter((a) => a !== first) });
        first.resolve(id);
      }}
    />
  );
}
