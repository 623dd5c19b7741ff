// The message fields typed in the main window reach the core 400 ms after the last edit, or at
// once when a field is left, the page is left or the shell saves or closes the campaign. Saves go
// one after the other, and only the reply of the latest is installed: the reply of a save that a
// newer one follows never brings back the values it was sent with.
import type { Message } from '../bridge/generated';

export const SAVE_DELAY_MS = 400;

const norm = (v: string | null | undefined) => v ?? null;

/** The fields a save carries; `editorMode` is the editor's business. */
export function sameMessage(a: Message | null, b: Message | null): boolean {
  if (!a || !b) return a === b;
  return (
    norm(a.fromEmail) === norm(b.fromEmail) &&
    norm(a.fromName) === norm(b.fromName) &&
    norm(a.subject) === norm(b.subject) &&
    norm(a.html) === norm(b.html) &&
    norm(a.replyTo) === norm(b.replyTo) &&
    norm(a.editorRef) === norm(b.editorRef)
  );
}

/** A text field the user emptied is stored as null. */
export function fieldValue(text: string): string | null {
  return text === '' ? null : text;
}

export interface SaverServices<Info> {
  send(message: Message): Promise<Info>;
  apply(info: Info): void;
  fail(e: unknown): void;
  delay?: number;
}

export interface MessageSaver {
  /** The message as edited now (re)starts the timer. */
  edit(message: Message): void;
  /** Saves at once when the edited message differs from the last one sent. */
  flush(): Promise<void>;
  /** A message from the document information: when it differs from the last sent, it wins. */
  sync(message: Message): boolean;
  edited(): Message;
  dispose(): void;
}

export function makeMessageSaver<Info>(initial: Message, services: SaverServices<Info>): MessageSaver {
  const delay = services.delay ?? SAVE_DELAY_MS;
  let edited: Message = { ...initial };
  let sent: Message = { ...initial };
  let timer: ReturnType<typeof setTimeout> | null = null;
  let seq = 0;
  let pending: Promise<void> = Promise.resolve();

  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const save = (): Promise<void> => {
    stop();
    if (sameMessage(edited, sent)) return pending;
    const message = { ...edited };
    sent = message;
    const mine = ++seq;
    // One save at a time: the core stores them in the order they were made, never an older one
    // over a newer one.
    pending = pending.then(() =>
      services.send(message).then(
        (info) => {
          if (mine === seq) services.apply(info);
        },
        (e) => {
          if (mine === seq) services.fail(e);
        },
      ),
    );
    return pending;
  };

  return {
    edit(message) {
      edited = { ...message };
      stop();
      timer = setTimeout(() => void save(), delay);
    },
    flush: save,
    sync(message) {
      if (sameMessage(message, sent)) return false;
      stop();
      sent = { ...message };
      edited = { ...message };
      return true;
    },
    edited: () => edited,
    dispose: stop,
  };
}
