// The frame of every modal dialog: a backdrop that never closes on a click (the box flashes
// instead), a <dialog> box that keeps the keyboard focus inside while it is the top one, gives the
// focus back to what had it when the dialog opened (else to what had it last), and hands Escape to
// `onEscape`.
// The box is opened in place rather than with showModal(): the top layer would draw it above the
// notices and the floating boxes, which the page layers by z-index.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent, type ReactNode } from 'react';

export interface ModalProps {
  /** The accessible name of the dialog. */
  label: string;
  /** Classes of the box, beside "dialog". */
  className?: string;
  role?: 'dialog' | 'alertdialog';
  /** "host" draws above the other dialogs (questions asked over a dialog). */
  layer?: 'dialog' | 'host';
  /** The backdrop's classes and the box's flash class, for frames styled apart (sign-in). */
  backdrop?: string;
  boxClass?: string;
  nudge?: string;
  /** Escape while this is the top dialog; without it (e.g. while an action runs) Escape does nothing. */
  onEscape?: (() => void) | null;
  children: ReactNode;
  /** Drawn on the backdrop after the box: the dialogs and overlays opened over this one. */
  outside?: ReactNode;
}

interface Open {
  box: HTMLElement;
  host: boolean;
  escape(): void;
}

// Open dialogs in opening order; the top one is the last of the host layer, else the last.
const open: Open[] = [];

function top(): Open | undefined {
  for (let i = open.length - 1; i >= 0; i--) if (open[i].host) return open[i];
  return open[open.length - 1];
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), iframe, [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

/** The elements Tab can reach inside `box`, in order. */
export function tabbables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !e.closest('[inert], [hidden]') && e.tabIndex >= 0);
}

function wrapTab(box: HTMLElement, backwards: boolean, from: Element | null): boolean {
  const list = tabbables(box);
  if (list.length === 0) {
    box.focus();
    return true;
  }
  const first = list[0];
  const last = list[list.length - 1];
  const inside = from !== null && box.contains(from);
  if (!inside || (backwards && from === first) || (!backwards && from === last) || from === box) {
    (backwards ? last : first).focus();
    return true;
  }
  return false;
}

// Focus leaving the top dialog (a click on the page behind cannot, but a script or a stray Tab
// from the body can) comes back to it; keys aimed at the body while a dialog is up go to it.
function onFocusIn(e: FocusEvent) {
  const t = top();
  if (!t || !(e.target instanceof Node) || t.box.contains(e.target)) return;
  if (t.box.ownerDocument.contains(t.box)) t.box.focus();
}

function onKeyOutside(e: KeyboardEvent) {
  const t = top();
  if (!t || (e.target instanceof Node && t.box.contains(e.target))) return;
  if (e.key === 'Tab') {
    e.preventDefault();
    wrapTab(t.box, e.shiftKey, null);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    t.escape();
  }
}

function push(entry: Open) {
  if (open.length === 0) {
    document.addEventListener('focusin', onFocusIn);
    window.addEventListener('keydown', onKeyOutside, true);
  }
  open.push(entry);
}

function pop(entry: Open) {
  const i = open.indexOf(entry);
  if (i >= 0) open.splice(i, 1);
  if (open.length === 0) {
    document.removeEventListener('focusin', onFocusIn);
    window.removeEventListener('keydown', onKeyOutside, true);
  }
}

// The elements that last had the focus, newest last. A dialog's opener may be gone when it closes
// (the menu item it came from) or have lost the focus before it opened (a button disabled while
// its action ran): the focus then goes back to the newest of them that can still take it.
const focused: HTMLElement[] = [];
if (typeof document !== 'undefined')
  document.addEventListener(
    'focusin',
    (e) => {
      if (!(e.target instanceof HTMLElement) || e.target === document.body) return;
      const at = focused.indexOf(e.target);
      if (at >= 0) focused.splice(at, 1);
      focused.push(e.target);
      if (focused.length > 16) focused.shift();
    },
    true,
  );

/** Gives the focus to the first of `candidates` that takes it inside `within` (the page when none). */
function focusFirst(candidates: (HTMLElement | null)[], within: HTMLElement | undefined): boolean {
  for (const c of candidates) {
    if (!c || !c.isConnected || (within && !within.contains(c))) continue;
    c.focus();
    if (document.activeElement === c) return true;
  }
  return false;
}

/** Mouse-down on the backdrop itself: never closes, restarts the box's flash. */
function nudgeBox(e: MouseEvent<HTMLElement>, box: HTMLElement | null, nudge: string) {
  if (e.target !== e.currentTarget) return;
  e.preventDefault();
  if (!box) return;
  box.classList.remove(nudge);
  void box.offsetWidth; // restarts the animation
  box.classList.add(nudge);
}

export function Modal(p: ModalProps) {
  const box = useRef<HTMLDialogElement>(null);
  const escape = useRef(p.onEscape);
  escape.current = p.onEscape;
  const host = p.layer === 'host';

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    const before = focused.slice().reverse();
    const entry: Open = { box: el, host, escape: () => escape.current?.() };
    push(entry);
    // The dialog's own content may have focused a field already; else the box takes the focus.
    if (!el.contains(document.activeElement)) el.focus();
    return () => {
      pop(entry);
      // Focus left with the box (removed, it leaves the body focused) unless something took it.
      const now = document.activeElement;
      if (now && now !== document.body && !el.contains(now)) return;
      const next = top();
      if (!focusFirst([opener, ...before], next?.box)) next?.box.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one entry for the dialog's life; its layer does not change while open
  }, []);

  // Keys from inside the box arrive here after the fields' own handlers, which keep an Escape
  // they use (a field restoring its value, a menu closing) by stopping it.
  const onKeyDown = (e: ReactKeyboardEvent<HTMLDialogElement>) => {
    const el = box.current;
    if (!el || top()?.box !== el) return;
    if (e.key === 'Tab') {
      if (wrapTab(el, e.shiftKey, document.activeElement)) e.preventDefault();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      escape.current?.();
    }
  };

  const backdrop = `${p.backdrop ?? 'backdrop'}${host ? ' backdrop-host' : ''}`;
  return (
    <div className={backdrop} onMouseDown={(e) => nudgeBox(e, box.current, p.nudge ?? 'nudge')}>
      <dialog
        open
        ref={box}
        tabIndex={-1}
        className={`${p.boxClass ?? 'dialog'}${p.className ? ` ${p.className}` : ''}`}
        role={p.role ?? 'dialog'}
        aria-modal="true"
        aria-label={p.label}
        onKeyDown={onKeyDown}
      >
        {p.children}
      </dialog>
      {p.outside}
    </div>
  );
}
