import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ElsewhereQuestion } from '../../bridge/generated';
import { setDisplayZone } from '../../dates';
import { installShell, removeShell } from '../../test/fakeShell';
import { setLocale } from '../../text';
import { setNoticeRecorder } from '../../ui/notice';
import { ElsewhereDialog, elsewhereSentence } from './ElsewhereDialog';

afterEach(() => {
  cleanup();
  removeShell();
  setLocale('fr');
  setDisplayZone(null);
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const one = (over: Partial<ElsewhereQuestion> = {}): ElsewhereQuestion => ({
  sendings: [{ id: '41', name: 'Offre - 24.12.2026 09h05', at: '2026-12-24T08:05:00Z', scheduled: false, count: 2000 }],
  count: 2000,
  selected: 6000,
  recoveryCopy: null,
  ...over,
});

describe('the question of a sending found on the service', () => {
  it('says what the service holds in the page’s date format, that it cannot tell who, in French then English', () => {
    setDisplayZone('Europe/Paris');
    const fr = elsewhereSentence(one());
    expect(fr).toContain('« Offre - 24.12.2026 09h05 »');
    expect(fr).toContain('24/12/2026 09:05');
    expect(fr).toContain('2\u202f000 destinataires');
    expect(fr).toContain('Il ne dit pas lesquels');
    const several = one({
      sendings: [...one().sendings, { id: '42', name: 'Offre - 24.12.2026 09h05', at: '2026-12-24T10:00:00Z', scheduled: true, count: 1 }],
      count: 2001,
    });
    expect(elsewhereSentence(several)).toMatch(/^Le service tient 2 envois .* le dernier le 24\/12\/2026 11:00, à 2\u202f001 destinataires en tout/);
    setLocale('en');
    const en = elsewhereSentence(one());
    expect(en).toContain('“Offre - 24.12.2026 09h05”');
    expect(en).toContain('It does not say which');
    expect(en).not.toMatch(/destinataires|ne dit pas/);
  });

  it('shows the two counts side by side and offers the recovery copy only when this computer has one', () => {
    installShell();
    const { rerender } = render(
      <ElsewhereDialog question={one()} onReply={vi.fn()} onRecovered={vi.fn()} onMarkByHand={vi.fn()} onSendAnyway={vi.fn()} onClose={vi.fn()} />,
    );
    const counts = document.querySelector('.sp-elsewhere-counts')?.textContent ?? '';
    expect(counts).toContain('2\u202f000reçus par le service');
    expect(counts).toContain('6\u202f000retenus ici');
    expect(screen.queryByText('Reprendre la copie de récupération')).toBeNull();
    rerender(
      <ElsewhereDialog
        question={one({ recoveryCopy: 'abc' })}
        onReply={vi.fn()}
        onRecovered={vi.fn()}
        onMarkByHand={vi.fn()}
        onSendAnyway={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    expect(screen.getByText('Reprendre la copie de récupération')).toBeTruthy();
  });

  it.each([
    ['Marquer à la main', 'send_elsewhere_answer', { choice: 'marked' }, 'onMarkByHand'],
    ['Envoyer quand même', 'send_elsewhere_answer', { choice: 'send' }, 'onSendAnyway'],
    ['Reprendre la copie de récupération', 'work_recover', { id: 'abc' }, 'onRecovered'],
  ] as const)('“%s” sends %s %o, then goes on', async (label, cmd, args, then) => {
    const fake = installShell({ send_elsewhere_answer: { info: {}, send: {} }, work_recover: { fileName: 'Offre' } });
    const props = {
      onReply: vi.fn(),
      onRecovered: vi.fn(),
      onMarkByHand: vi.fn(),
      onSendAnyway: vi.fn(),
      onClose: vi.fn(),
    };
    render(<ElsewhereDialog question={one({ recoveryCopy: 'abc' })} {...props} />);
    fireEvent.click(screen.getByText(label));
    await flush();
    const sent = fake.invoke.mock.calls.filter((c) => c[0] === 'doc_call').map((c) => [c[1].cmd, c[1].args]);
    expect(sent).toEqual([[cmd, args]]);
    expect(props[then]).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    for (const other of ['onMarkByHand', 'onSendAnyway', 'onRecovered'] as const)
      if (other !== then) expect(props[other]).not.toHaveBeenCalled();
  });

  it('after “Marquer à la main”, tells how to mark people sent on the recipients’ page, in French then English', async () => {
    for (const [locale, label, said] of [
      ['fr', 'Marquer à la main', 'clic droit\u00a0› «\u00a0Marquer…\u00a0»\u00a0› «\u00a0Comme envoyé\u00a0»'],
      ['en', 'Mark by hand', 'right-click › “Mark…” › “As sent”'],
    ] as const) {
      setLocale(locale);
      installShell({ send_elsewhere_answer: { info: {}, send: {} } });
      const shown: string[] = [];
      setNoticeRecorder((text) => shown.push(text));
      render(<ElsewhereDialog question={one()} onReply={vi.fn()} onRecovered={vi.fn()} onMarkByHand={vi.fn()} onSendAnyway={vi.fn()} onClose={vi.fn()} />);
      fireEvent.click(screen.getByText(label));
      await flush();
      expect(shown).toHaveLength(1);
      expect(shown[0]).toContain(said);
      setNoticeRecorder(null);
      cleanup();
      removeShell();
    }
  });

  it('posts nothing when cancelled', () => {
    const fake = installShell();
    const onClose = vi.fn();
    render(<ElsewhereDialog question={one()} onReply={vi.fn()} onRecovered={vi.fn()} onMarkByHand={vi.fn()} onSendAnyway={vi.fn()} onClose={onClose} />);
    fireEvent.click(screen.getByText('Annuler'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(fake.invoke).not.toHaveBeenCalled();
  });
});
