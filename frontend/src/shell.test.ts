import { afterEach, describe, expect, it, vi } from 'vitest';
import * as shell from './shell';
import { installShell, removeShell } from './test/fakeShell';

afterEach(() => removeShell());

describe('shell API wrapper', () => {
  it('turns a synchronous throw of the shell into a rejection', async () => {
    const fake = installShell();
    fake.invoke.mockImplementation(() => {
      throw 'Commande refusée';
    });
    await expect(shell.invoke('auth_logout')).rejects.toBe('Commande refusée');
  });

  it('sends every dialog option, defaults filled in', async () => {
    const fake = installShell({}, {}, { dialog_open: null, dialog_save: null });
    await shell.dialogOpen({ directory: true });
    await shell.dialogSave({});
    expect(fake.shell.mock.calls).toStrictEqual([
      ['dialog_open', { multiple: false, directory: true, filters: [], defaultPath: null, title: null }],
      ['dialog_save', { defaultPath: null, filters: [], title: null }],
    ]);
  });

  it('maps window and opener operations to their shell ops', async () => {
    const fake = installShell();
    await shell.openUrl('mailto:aide@example.org');
    await shell.reveal('/home/m/a.ruvarivedo');
    await shell.setTitle('Printemps – Ruvarivedo');
    await shell.destroy();
    expect(fake.shell.mock.calls).toStrictEqual([
      ['open_url', { url: 'mailto:aide@example.org' }],
      ['reveal', { path: '/home/m/a.ruvarivedo' }],
      ['window_set_title', { title: 'Printemps – Ruvarivedo' }],
      ['window_destroy', {}],
    ]);
  });

  it('unsubscribes once, and delivers only well-formed drag-and-drop events', () => {
    const fake = installShell();
    const seen = vi.fn();
    const closing = vi.fn();
    const stop = shell.onDragDrop(seen);
    shell.onCloseRequested(closing);
    fake.emit('drag-drop', { type: 'drop', paths: ['/a.pdf', 7] });
    fake.emit('drag-drop', { type: 'explode', paths: [] });
    fake.emit('drag-drop', { type: 'leave' });
    fake.emit('close-requested', null);
    expect(seen.mock.calls).toStrictEqual([[{ type: 'drop', paths: ['/a.pdf'] }], [{ type: 'leave', paths: [] }]]);
    expect(closing).toHaveBeenCalledTimes(1);
    stop();
    stop();
    expect(fake.listenerCount('drag-drop')).toBe(0);
  });

  it('outside the application: no subscription, title on the document, other ops refused', async () => {
    expect(shell.shellPresent()).toBe(false);
    expect(shell.listen('launch-files', () => {}))
      .toBeTypeOf('function');
    await shell.setTitle('Dev');
    expect(document.title).toBe('Dev');
    await expect(shell.destroy()).resolves.toBeUndefined();
    await expect(shell.reveal('/x')).rejects.toBe(shell.APP_REQUIRED);
    await expect(shell.dialogOpen()).rejects.toBe(shell.APP_REQUIRED);
  });
});
