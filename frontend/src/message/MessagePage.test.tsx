import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocInfo, Message } from '../bridge/generated';
import { installShell, removeShell, type FakeShell } from '../test/fakeShell';
import { MessagePage, senderChoices } from './MessagePage';

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

const info = (message: Partial<Message> = {}): DocInfo =>
  ({
    fileName: 'x.ruvarivedo',
    dirty: false,
    columns: [{ id: 3, label: 'Prénom', mergeKey: 'prenom', position: 0 }],
    counts: { total: 0 },
    viewLen: 0,
    view: {},
    message,
    highlightLabels: {},
    trackingLocked: false,
    functions: [],
    dateFields: [],
  }) as unknown as DocInfo;

interface Pending {
  message: Message;
  resolve(info: DocInfo): void;
}

// message_set answers only when the test says so, in any order.
function mount(start: Partial<Message> = { subject: 'A' }) {
  const pending: Pending[] = [];
  const shell: FakeShell = installShell({
    message_set: (args: { message: Message }) =>
      new Promise((resolve) => pending.push({ message: args.message, resolve })),
    api_senders: { OK: ['moi@x.fr'], PENDING: ['attente@x.fr'] },
    attachments_list: { attachments: [], cloudFiles: [], personal: null },
  });
  const onInfo = vi.fn();
  let flush: (() => Promise<void>) | null = null;
  const view = render(
    <MessagePage info={info(start)} version={1} onInfo={onInfo} onToast={() => {}} setFlush={(f) => (flush = f)} />,
  );
  const sets = () => shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === 'message_set');
  return { view, pending, onInfo, sets, flush: () => flush?.() };
}

const subject = () => screen.getByLabelText('Sujet du message :') as HTMLInputElement;

describe('message page saving', () => {
  it('sends one message_set 400 ms after the last key of a burst, with the last values', async () => {
    vi.useFakeTimers();
    const page = mount();
    for (const text of ['AB', 'ABC', 'ABCD']) {
      fireEvent.change(subject(), { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(300));
    }
    expect(page.sets()).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(99));
    expect(page.sets()).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(page.sets()).toHaveLength(1);
    expect(page.pending[0].message.subject).toBe('ABCD');
    // Nothing changed since: no second call.
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(page.sets()).toHaveLength(1);
  });

  it('saves at once when the shell flushes or the field is left, and stores an emptied name as null', async () => {
    vi.useFakeTimers();
    const page = mount({ subject: 'A', fromName: 'Moi' });
    fireEvent.change(screen.getByLabelText("Nom de l'expéditeur :"), { target: { value: '' } });
    await act(async () => void page.flush());
    expect(page.sets()).toHaveLength(1);
    expect(page.pending[0].message.fromName).toBeNull();
    await act(async () => page.pending[0].resolve(info({ subject: 'A' })));
    fireEvent.change(subject(), { target: { value: 'B' } });
    fireEvent.blur(subject());
    await act(async () => {});
    expect(page.sets()).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(page.sets()).toHaveLength(2);
  });

  it('sends saves one after the other and drops the reply of one that a newer save follows', async () => {
    const page = mount();
    fireEvent.change(subject(), { target: { value: 'first' } });
    await act(async () => void page.flush());
    fireEvent.change(subject(), { target: { value: 'second' } });
    await act(async () => void page.flush());
    // The second waits for the first to be stored.
    expect(page.pending.map((p) => p.message.subject)).toEqual(['first']);
    await act(async () => page.pending[0].resolve(info({ subject: 'first' })));
    expect(page.pending.map((p) => p.message.subject)).toEqual(['first', 'second']);
    expect(page.onInfo).not.toHaveBeenCalled();
    expect(subject().value).toBe('second');
    await act(async () => page.pending[1].resolve(info({ subject: 'second' })));
    expect(page.onInfo).toHaveBeenCalledTimes(1);
    expect(page.onInfo.mock.calls[0][0].message.subject).toBe('second');
  });

  it('takes a message that changed elsewhere as the edited one', () => {
    const page = mount({ subject: 'A' });
    page.view.rerender(<MessagePage info={info({ subject: "Depuis l'éditeur" })} version={2} onInfo={() => {}} onToast={() => {}} />);
    expect(subject().value).toBe("Depuis l'éditeur");
  });
});

describe('sender choices', () => {
  it('offers none, the validated, the waiting ones disabled, and an unknown sender of the message last', () => {
    const senders = { ok: ['a@x.fr'], pending: ['b@x.fr'] };
    expect(senderChoices('perdu@x.fr', senders)).toEqual([
      { value: '', label: '(choisir un expéditeur)' },
      { value: 'a@x.fr', label: 'a@x.fr' },
      { value: 'pending:b@x.fr', label: 'b@x.fr (en attente de validation)', disabled: true },
      { value: 'perdu@x.fr', label: 'perdu@x.fr (non validé sur ce compte)' },
    ]);
    expect(senderChoices('a@x.fr', senders)).toHaveLength(3);
  });
});
