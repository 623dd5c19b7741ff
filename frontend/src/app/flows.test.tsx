import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pickCampaignToOpen, sendCampaign } from '../bridge';
import { commitOptions } from '../options/optionsCopy';
import { installShell, removeShell } from '../test/fakeShell';
import { DialogHost } from '../ui/dialogs';
import { NoticeView, setBusySink, setNoticeRecorder } from '../ui/notice';
import { makeFlows, type DocInfo, type FlowContext, type Flows } from './flows';

afterEach(() => {
  cleanup();
  removeShell();
});

// The keys these flows read; the rest of the record does not matter here.
const doc = (over: Record<string, unknown> = {}): DocInfo =>
  ({
    fileName: 'Relance.ruvarivedo',
    path: '/c/Relance.ruvarivedo',
    dirty: false,
    counts: { total: 3 },
    message: {},
    ...over,
  }) as DocInfo;

function context(current: DocInfo | null): FlowContext & { installed: DocInfo[]; shown: (string | null)[] } {
  let now = current;
  const installed: DocInfo[] = [];
  // What the page shows in turn: a campaign's file name, or null once it shows none.
  const shown: (string | null)[] = [];
  return {
    installed,
    shown,
    current: () => now,
    applyInfo: (i) => {
      now = i;
      installed.push(i);
    },
    applyNewDocument: (i) => {
      now = i;
      installed.push(i);
      shown.push(i.fileName);
    },
    forgetDocument: () => {
      now = null;
      shown.push(null);
    },
    showHome: vi.fn(),
    closeBackstage: vi.fn(),
    account: () => 'T1',
    flush: async () => {},
    editorOpen: () => false,
    closeEditor: async () => true,
    leave: vi.fn(),
  };
}

const due = { due: true, ask: false, months: 24, rows: 3, lastSendingAt: '2023-05-02 10:00' };

describe('opening an old campaign', () => {
  it('never empties its list unasked, even when the option says not to ask', async () => {
    const fake = installShell({ doc_open: doc(), anonymize_check: due, anonymize_run: { info: doc({ counts: { total: 0 } }), removed: 3 } });
    const flows = makeFlows(context(null));
    await flows.openPath('/c/Relance.ruvarivedo');
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(['doc_open', 'anonymize_check']);
  });

  it('anonymises once the user says so', async () => {
    const fake = installShell({ doc_open: doc(), anonymize_check: due, anonymize_run: { info: doc({ counts: { total: 0 } }), removed: 3 } });
    render(<DialogHost />);
    const ctx = context(null);
    const opened = makeFlows(ctx).openPath('/c/Relance.ruvarivedo');
    await screen.findByText('Anonymiser cette campagne ?');
    expect(document.activeElement?.textContent).toBe('Anonymiser');
    fireEvent.click(screen.getByText('Anonymiser'));
    await act(() => opened);
    expect(fake.lastDocCall().cmd).toBe('anonymize_run');
    expect(ctx.installed.at(-1)?.counts.total).toBe(0);
  });
});

describe('saving under a new name', () => {
  it.each<[string, boolean]>([
    ['Remplacer', true],
    ['Annuler', false],
  ])('asks before the added extension replaces a file (%s)', async (answer, saved) => {
    const fake = installShell(
      { doc_save_as: { info: doc({ path: '/c/x.ruvarivedo' }), cleared: false } },
      {},
      { dialog_save: { path: '/c/x.ruvarivedo', replaces: true } },
    );
    render(<DialogHost />);
    const result = makeFlows(context(doc({ path: null }))).save();
    await screen.findByText('Remplacer le fichier ?');
    fireEvent.click(screen.getByText(answer));
    await act(async () => {
      await expect(result).resolves.toBe(saved);
    });
    const calls = fake.invoke.mock.calls.filter((c) => c[1]?.cmd === 'doc_save_as');
    expect(calls.map((c) => c[1].args.path)).toEqual(saved ? ['/c/x.ruvarivedo'] : []);
  });

  it('saves in place without a dialog when the campaign has a path', async () => {
    const fake = installShell({ doc_save: doc() });
    await expect(makeFlows(context(doc({ dirty: true }))).save()).resolves.toBe(true);
    expect(fake.shell).not.toHaveBeenCalled();
  });
});

describe('saving elsewhere after a sending its file or Cloud copy does not hold', () => {
  const saved = { info: doc({ path: '/c/Autre.ruvarivedo', fileName: 'Autre.ruvarivedo' }), cleared: true };
  // The new campaign starts without the sendings, and the file it came from is left: unless saved
  // there first, that sending is in neither. The core's count decides, also while the page's copy
  // of the campaign does not say modified (the automatic save after the sending failed, or the page
  // has not taken in the sending's answer yet).
  it.each<[boolean, string, boolean, string[]]>([
    [true, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save', 'doc_save_as']],
    [true, 'Ne pas enregistrer', true, ['doc_unsaved_sent', 'doc_save_as']],
    [true, 'Annuler', false, ['doc_unsaved_sent']],
    [false, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save', 'doc_save_as']],
    [false, 'Annuler', false, ['doc_unsaved_sent']],
  ])('asks to save it into its file first (page copy modified: %s, %s)', async (dirty, button, goesOn, calls) => {
    const fake = installShell(
      { doc_unsaved_sent: 300, doc_save: doc(), doc_save_as: saved },
      {},
      { dialog_save: { path: '/c/Autre.ruvarivedo', replaces: false } },
    );
    render(<DialogHost />);
    const result = makeFlows(context(doc({ dirty }))).save(true);
    await screen.findByText("Enregistrer l'envoi ?");
    expect(
      screen.getByText(
        'Le fichier de « Relance.ruvarivedo » ne sait pas encore que 300 destinataires ont reçu le message : sans enregistrer, un prochain envoi depuis ce fichier pourrait le leur envoyer une seconde fois.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(result).resolves.toBe(goesOn);
    });
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
  });

  it.each<[boolean, string, boolean, string[]]>([
    [true, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save']],
    [true, 'Ne pas enregistrer', true, ['doc_unsaved_sent']],
    [true, 'Annuler', false, ['doc_unsaved_sent']],
    [false, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save']],
  ])('asks the same before a campaign that has its file goes to the Cloud as a new one (page copy modified: %s, %s)', async (dirty, button, uploads, calls) => {
    const fake = installShell({ doc_unsaved_sent: 300, doc_save: doc() });
    render(<DialogHost />);
    const cloud = { open: vi.fn(), openEntry: vi.fn(), save: vi.fn(), saveAs: vi.fn(async () => true) };
    const ctx = { ...context(doc({ dirty })), cloud, askWhere: async () => 'cloud' as const };
    const result = makeFlows(ctx).save(true);
    await screen.findByText("Enregistrer l'envoi ?");
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(result).resolves.toBe(uploads);
    });
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
    expect(cloud.saveAs).toHaveBeenCalledTimes(uploads ? 1 : 0);
  });

  // A campaign from the Cloud saved on this computer leaves its Cloud copy, which still lacks the sending.
  it.each<[boolean, string, boolean, string[]]>([
    [true, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_as']],
    [true, 'Annuler', false, ['doc_unsaved_sent']],
    [false, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_as']],
  ])('asks before a campaign from the Cloud leaves its copy there (page copy modified: %s, %s)', async (dirty, button, goesOn, calls) => {
    const fake = installShell(
      { doc_unsaved_sent: 300, doc_save_as: saved },
      {},
      { dialog_save: { path: '/c/Autre.ruvarivedo', replaces: false } },
    );
    render(<DialogHost />);
    const cloud = { open: vi.fn(), openEntry: vi.fn(), save: vi.fn(async () => true), saveAs: vi.fn() };
    const cloudDoc = doc({ dirty, path: null, cloud: { account: 'T1', folder: '/', name: 'Relance.ruvarivedo' } });
    const ctx = { ...context(cloudDoc), cloud, askWhere: async () => 'local' as const };
    const result = makeFlows(ctx).save(true);
    await screen.findByText("Enregistrer l'envoi ?");
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(result).resolves.toBe(goesOn);
    });
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
    expect(cloud.save).toHaveBeenCalledTimes(button === 'Enregistrer' ? 1 : 0);
  });

  it.each<[string, string | null, number]>([
    ['onto its own file', '/c/Relance.ruvarivedo', 300],
    ['with every sending in its file', '/c/Autre.ruvarivedo', 0],
  ])('asks nothing %s', async (_, picked, unsent) => {
    const fake = installShell(
      { doc_unsaved_sent: unsent, doc_save_as: saved },
      {},
      { dialog_save: { path: picked, replaces: false } },
    );
    await expect(makeFlows(context(doc({ dirty: true }))).save(true)).resolves.toBe(true);
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd).at(-1)).toBe('doc_save_as');
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).not.toContain('doc_save');
  });
});

describe('saving over a file that gained another instance\'s sendings', () => {
  it.each<[string, boolean, unknown[]]>([
    ['Remplacer quand même', true, [{ cmd: 'doc_save_replace', args: { path: null } }]],
    ['Enregistrer sous…', true, [{ cmd: 'doc_save', args: { path: '/c/Relance-2.ruvarivedo' } }]],
    ['Annuler', false, []],
  ])('asks, with the number of sendings that would be lost (%s)', async (button, saved, saves) => {
    const fake = installShell(
      {
        doc_save_conflict: { sendings: 2, marks: 0, replaced: false },
        doc_save: doc({ path: '/c/Relance-2.ruvarivedo' }),
        doc_save_replace: doc(),
      },
      {},
      { dialog_save: { path: '/c/Relance-2.ruvarivedo', replaces: false } },
    );
    render(<DialogHost />);
    const result = makeFlows(context(doc({ dirty: true }))).save();
    await screen.findByText('Campagne enregistrée ailleurs');
    expect(screen.getByText(/avec 2 envois que celle-ci ne connaît pas/)).toBeTruthy();
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(result).resolves.toBe(saved);
    });
    // "Enregistrer sous…" keeps the document's history: never the save as of a new campaign.
    const calls = fake.invoke.mock.calls.map((c) => c[1]).filter((a) => a?.cmd?.startsWith('doc_save'));
    const writes = calls.filter((a) => a.cmd === 'doc_save' || a.cmd === 'doc_save_replace');
    expect(writes.map((a) => ({ cmd: a.cmd, args: a.args }))).toEqual(saves);
    expect(calls.some((a) => a.cmd === 'doc_save_as')).toBe(false);
  });

  it('asks before replacing another campaign saved under its name', async () => {
    const fake = installShell({ doc_save_conflict: { sendings: 0, marks: 0, replaced: true }, doc_save_replace: doc() });
    render(<DialogHost />);
    const result = makeFlows(context(doc({ dirty: true }))).save();
    await screen.findByText('Campagne enregistrée ailleurs');
    expect(screen.getByText(/a été remplacée depuis une autre fenêtre ou un autre poste par une autre campagne/)).toBeTruthy();
    fireEvent.click(screen.getByText('Remplacer quand même'));
    await act(async () => {
      await expect(result).resolves.toBe(true);
    });
    const writes = fake.invoke.mock.calls.map((c) => c[1]?.cmd).filter((c) => c === 'doc_save' || c === 'doc_save_replace');
    expect(writes).toEqual(['doc_save_replace']);
  });
});

describe('unsaved changes', () => {
  it.each<[string, boolean, string[]]>([
    ['Ne pas enregistrer', true, ['doc_unsaved_sent']],
    ['Annuler', false, ['doc_unsaved_sent']],
    ['Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save']],
  ])('%s', async (button, goesOn, calls) => {
    const fake = installShell({ doc_unsaved_sent: 0, doc_save: doc() });
    render(<DialogHost />);
    const answer = makeFlows(context(doc({ dirty: true }))).confirmUnsaved();
    await screen.findByText('La campagne « Relance.ruvarivedo » a été modifiée depuis le dernier enregistrement.');
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(answer).resolves.toBe(goesOn);
    });
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
  });

  // A sending the file does not hold yet: the question says how many, and saving comes first. The
  // core's count decides, also while the page's copy of the document does not say modified yet
  // (the instant a sending ends).
  it.each<[boolean, string, boolean, string[]]>([
    [true, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save']],
    [true, 'Ne pas enregistrer', true, ['doc_unsaved_sent']],
    [true, 'Annuler', false, ['doc_unsaved_sent']],
    [false, 'Enregistrer', true, ['doc_unsaved_sent', 'doc_save_conflict', 'doc_save']],
    [false, 'Annuler', false, ['doc_unsaved_sent']],
  ])('names the recipients the file does not know were sent (page copy modified: %s, %s)', async (dirty, button, goesOn, calls) => {
    const fake = installShell({ doc_unsaved_sent: 300, doc_save: doc() });
    render(<DialogHost />);
    const answer = makeFlows(context(doc({ dirty }))).confirmUnsaved();
    await screen.findByText("Enregistrer l'envoi ?");
    expect(
      screen.getByText(
        'Le fichier de « Relance.ruvarivedo » ne sait pas encore que 300 destinataires ont reçu le message : sans enregistrer, un prochain envoi depuis ce fichier pourrait le leur envoyer une seconde fois.',
      ),
    ).toBeTruthy();
    const choices = [...document.querySelectorAll('.dialog button')].map((b) => b.textContent);
    expect(choices.indexOf('Enregistrer')).toBeLessThan(choices.indexOf('Ne pas enregistrer'));
    fireEvent.click(screen.getByText(button));
    await act(async () => {
      await expect(answer).resolves.toBe(goesOn);
    });
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
  });
});

describe('nothing unsaved', () => {
  it('goes on without a question when neither the core nor the page knows of anything to save', async () => {
    const fake = installShell({ doc_unsaved_sent: 0 });
    render(<DialogHost />);
    await expect(makeFlows(context(doc())).confirmUnsaved()).resolves.toBe(true);
    expect(document.querySelector('.dialog')).toBeNull();
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(['doc_unsaved_sent']);
  });
});

describe('opening a file whose recovery copy exists', () => {
  const copy = { id: 'c1', fileName: 'Relance.ruvarivedo', modifiedAt: '2026-05-02T08:00:00Z', rows: 3, state: 'ok' };
  // The offer and the notice say what the copy holds: a sending left in progress, or edits only.
  it.each<[string, boolean, string[], string | null, string]>([
    ['Récupérer', true, ['doc_open', 'work_recover', 'anonymize_check'], 'récupérée', 'un envoi interrompu'],
    ['Ouvrir le fichier enregistré', true, ['doc_open', 'doc_open_older', 'anonymize_check'], 'recevoir le message deux fois', 'un envoi interrompu'],
    ['Ouvrir le fichier enregistré', false, ['doc_open', 'doc_open_older', 'anonymize_check'], "les modifications qu'elle gardait n'y sont pas", 'garde des modifications'],
    ['Annuler', false, ['doc_open'], null, 'garde des modifications'],
  ])('offers the copy first (%s, interrupted sending %s)', async (button, interruptedSending, calls, notice, offer) => {
    const fake = installShell({
      doc_open: { recovery: { ...copy, interruptedSending } },
      doc_open_older: doc(),
      work_recover: doc({ dirty: true }),
      anonymize_check: { due: false },
    });
    render(
      <>
        <DialogHost />
        <NoticeView />
      </>,
    );
    const ctx = context(null);
    const opened = makeFlows(ctx).openPath('/c/Relance.ruvarivedo');
    await screen.findByText('Une version plus récente existe');
    const question = screen.getByRole('alertdialog').textContent;
    expect(question).toContain(offer);
    if (!interruptedSending) expect(question).not.toContain('envoi interrompu');
    expect(document.activeElement?.textContent).toBe('Récupérer');
    fireEvent.click(screen.getByText(button));
    await act(() => opened);
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(calls);
    expect(ctx.installed.length).toBe(notice ? 1 : 0);
    if (notice) expect(document.body.textContent).toContain(notice);
  });
});

describe('recovery at start', () => {
  it('offers a readable copy, and only discarding for a damaged one', async () => {
    const orphans = [
      { id: 'a', fileName: 'Abîmée.ruvarivedo', modifiedAt: null, rows: 0, state: 'damaged' },
      { id: 'b', fileName: 'Relance.ruvarivedo', modifiedAt: '2026-05-02T08:00:00Z', rows: 2, state: 'ok' },
    ];
    const fake = installShell({ work_orphans: orphans, work_recover: doc({ dirty: true }) });
    render(<DialogHost />);
    const ctx = context(null);
    const recovered = makeFlows(ctx).recoverOrphans();
    await screen.findByText(/« Abîmée.ruvarivedo » était ouverte \(0 destinataire, dernière modification le date inconnue\)/);
    // Two copies, asked about one after the other: each question says which it is.
    expect(screen.getByText('Récupérer une campagne ? (1 sur 2)')).toBeTruthy();
    expect(screen.queryByText('Récupérer')).toBeNull();
    expect(document.activeElement?.textContent).toBe('Plus tard');
    fireEvent.click(screen.getByText('Plus tard'));
    await screen.findByText(/« Relance.ruvarivedo » était ouverte \(2 destinataires/);
    expect(screen.getByText('Récupérer une campagne ? (2 sur 2)')).toBeTruthy();
    fireEvent.click(screen.getByText('Récupérer'));
    await act(async () => {
      await expect(recovered).resolves.toBe(true);
    });
    expect(fake.lastDocCall()).toMatchObject({ cmd: 'work_recover', args: { id: 'b' } });
    expect(ctx.installed.at(-1)?.dirty).toBe(true);
  });
});

describe('the notices of an opening', () => {
  const blank = doc({ fileName: 'Sans titre.ruvarivedo', path: null });
  const copy = { id: 'c2', fileName: 'Relance.ruvarivedo', modifiedAt: '2026-05-02T08:00:00Z', rows: 3, state: 'ok', interruptedSending: false };
  it.each<[string, Record<string, unknown>, string | null]>([
    ['a failure to open', { doc_open: new Error('Fichier introuvable : /c/Relance.ruvarivedo') }, null],
    ['the saved file opened without its copy', { doc_open: { recovery: copy }, doc_open_older: doc(), anonymize_check: { due: false } }, 'Ouvrir le fichier enregistré'],
    ['the copy recovered', { doc_open: { recovery: copy }, work_recover: doc({ dirty: true }), anonymize_check: { due: false } }, 'Récupérer'],
  ])('are about the file opened, not the blank campaign still shown: %s', async (_, replies, button) => {
    const recorded: (string | undefined)[] = [];
    setNoticeRecorder((_text, _long, options) => recorded.push(options.campaign));
    installShell(replies);
    render(<DialogHost />);
    const opened = makeFlows(context(blank)).openPath('/c/Relance.ruvarivedo');
    if (button) {
      await screen.findByText('Une version plus récente existe');
      fireEvent.click(screen.getByText(button));
    }
    await act(() => opened);
    setNoticeRecorder(null);
    expect(recorded).toEqual(['Relance.ruvarivedo']);
  });
});

describe('recovery copies put off', () => {
  it('are not asked about again at the next sign-in of the session, unless changed since', async () => {
    const copy = (id: string, modifiedAt: string) => ({ id, fileName: `${id}.ruvarivedo`, modifiedAt, rows: 1, state: 'ok' });
    const first = [copy('plus-tard-1', '2026-05-02T08:00:00Z'), copy('plus-tard-2', '2026-05-02T09:00:00Z')];
    installShell({ work_orphans: first });
    render(<DialogHost />);
    const asked = makeFlows(context(null)).recoverOrphans();
    for (const n of [1, 2]) {
      await screen.findByText(`Récupérer une campagne ? (${n} sur 2)`);
      fireEvent.click(screen.getByText('Plus tard'));
    }
    await act(async () => {
      await expect(asked).resolves.toBe(false);
    });
    // "Changer de compte": the same copies, nothing asked.
    const again = installShell({ work_orphans: first });
    await act(async () => {
      await expect(makeFlows(context(null)).recoverOrphans()).resolves.toBe(false);
    });
    expect(again.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(['work_orphans']);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    // One of them changed since (another crash): that one is asked about again.
    installShell({ work_orphans: [first[0], copy('plus-tard-2', '2026-05-03T10:00:00Z')] });
    const changed = makeFlows(context(null)).recoverOrphans();
    await screen.findByText(/« plus-tard-2.ruvarivedo » était ouverte/);
    expect(screen.getByText('Récupérer une campagne ?')).toBeTruthy();
    fireEvent.click(screen.getByText('Plus tard'));
    await act(async () => {
      await expect(changed).resolves.toBe(false);
    });
  });
});

describe('the start-up options', () => {
  it('start the file choosers in the campaigns folder the options dialog saved last', async () => {
    const options = { campaignsFolder: '/home/m/Campagnes', startup: 'new', checkUpdates: false };
    const fake = installShell(
      {
        options_get: { options, hasProxyPassword: false, logDir: null },
        options_set: (a: { options: typeof options }) => ({ options: a.options, hasProxyPassword: false, logDir: null }),
        doc_new: doc({ path: null }),
        work_orphans: [],
      },
      {},
      { dialog_open: ['/x.ruvarivedo'] },
    );
    const ctx = context(null);
    await makeFlows(ctx).startUp();
    expect(ctx.showHome).not.toHaveBeenCalled();
    const starts = async () => {
      fake.shell.mockClear();
      await pickCampaignToOpen();
      return (fake.shell.mock.calls[0][1] as { defaultPath: string | null }).defaultPath;
    };
    expect(await starts()).toBe('/home/m/Campagnes');
    await commitOptions({ ...options, campaignsFolder: '/srv/Campagnes' } as never, null);
    expect(await starts()).toBe('/srv/Campagnes');
  });
});

describe('a follow-up campaign', () => {
  const args = { sending: null, segments: ['unopened'], keepMessage: true };
  const reply = { info: doc({ fileName: 'Relance - relance.ruvarivedo', path: null, counts: { total: 41 } }), count: 41 };

  it.each<[string, string[]]>([
    ['Ne pas enregistrer', ['send_progress', 'doc_unsaved_sent', 'followup_create']],
    ['Annuler', ['send_progress', 'doc_unsaved_sent']],
  ])('asks first about unsaved changes of the open campaign (%s)', async (answer, cmds) => {
    const fake = installShell({ send_progress: null, doc_unsaved_sent: 0, followup_create: reply });
    render(<DialogHost />);
    const ctx = context(doc({ dirty: true }));
    const made = makeFlows(ctx).followUp(args);
    await screen.findByText('Enregistrer les modifications ?');
    fireEvent.click(screen.getByText(answer));
    await act(() => made);
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(cmds);
    expect(ctx.installed.map((i) => i.fileName)).toEqual(answer === 'Annuler' ? [] : ['Relance - relance.ruvarivedo']);
  });

  it('is refused while a sending runs', async () => {
    const fake = installShell({ send_progress: { phase: 'send', done: 1, total: 2 }, followup_create: reply });
    const ctx = context(doc());
    expect(await makeFlows(ctx).followUp(args)).toBe(false);
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(['send_progress']);
    expect(ctx.installed).toEqual([]);
  });
});

describe('a sending this window asked for', () => {
  // Until its command has started, the core answers send_progress with null: only the window
  // knows the sending the user just confirmed.
  const busy = "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne.";
  const leaving = ['doc_close', 'doc_new', 'doc_open', 'followup_create', 'window_destroy'];
  const followUp = { info: doc({ fileName: 'Relance - relance.ruvarivedo', path: null }), count: 2 };
  function shellWith(extra: Record<string, unknown> = {}) {
    let answer: (reply: unknown) => void = () => {};
    const fake = installShell(
      {
        send_campaign: () => new Promise((resolve) => (answer = resolve)),
        send_progress: null,
        doc_unsaved_sent: 0,
        doc_close: null,
        doc_new: doc({ path: null, fileName: 'Sans titre.ruvarivedo' }),
        doc_open: doc({ path: '/c/Autre.ruvarivedo', fileName: 'Autre.ruvarivedo' }),
        followup_create: followUp,
        anonymize_check: { due: false },
        ...extra,
      },
      {},
      { window_destroy: null },
    );
    const left = () => [
      ...fake.invoke.mock.calls.map((c) => c[1]?.cmd).filter((c) => leaving.includes(c)),
      ...fake.shell.mock.calls.map((c) => c[0]).filter((c) => leaving.includes(c)),
    ];
    return { fake, left, answer: (reply: unknown) => answer(reply) };
  }
  // The page's own call, with the send page's arguments.
  const confirmed = () => sendCampaign('real', null, 'T1@api.exemple.fr', 'T1');
  const sent = { info: doc(), send: {}, result: { ok: 3 } };

  it.each<[string, (f: Flows, ctx: FlowContext) => Promise<unknown>, string[]]>([
    ['quitting', (f) => f.quit(), ['doc_close', 'window_destroy']],
    ['signing out', (f) => f.signOut(false), ['doc_close']],
    ['a new campaign', (f) => f.newCampaign(), ['doc_new']],
    ['going back home', (f) => f.closeToHome(), ['doc_new']],
    ['opening another file', (f) => f.openPath('/c/Autre.ruvarivedo'), ['doc_open']],
    ['a follow-up', (f) => f.followUp({ sending: null, segments: ['unopened'], keepMessage: true }), ['followup_create']],
  ])('keeps the campaign until it answers: %s', async (_, run, afterwards) => {
    const { fake, left, answer } = shellWith();
    const notices: string[] = [];
    setNoticeRecorder((text) => notices.push(text));
    const ctx = context(doc());
    const flows = makeFlows(ctx);
    const sending = confirmed();
    try {
      await run(flows, ctx);
      expect(notices).toEqual([busy]);
      // refused at once: no question, and nothing left of the campaign
      expect(fake.invoke.mock.calls.map((c) => c[1]?.cmd)).toEqual(['send_campaign']);
      expect(left()).toEqual([]);
      expect(ctx.leave).not.toHaveBeenCalled();
    } finally {
      setNoticeRecorder(null);
      answer(sent);
      await sending;
    }
    await run(flows, ctx);
    expect(left()).toEqual(afterwards);
  });

  it('keeps the campaign when the sending is confirmed while the flow waits for the core', async () => {
    let sending: Promise<unknown> | null = null;
    const { left, answer } = shellWith({
      doc_unsaved_sent: () => {
        sending = confirmed();
        return 0;
      },
    });
    const notices: string[] = [];
    setNoticeRecorder((text) => notices.push(text));
    try {
      await makeFlows(context(doc())).quit();
      expect(sending).not.toBeNull();
      expect(notices).toEqual([busy]);
      expect(left()).toEqual([]);
    } finally {
      setNoticeRecorder(null);
      answer(sent);
      await sending;
    }
  });
});

describe('the update flow', () => {
  const offer = { version: '11.0.2', currentVersion: '11.0.1', notes: 'Corrections', date: null };
  const calls = (fake: ReturnType<typeof installShell>) =>
    fake.invoke.mock.calls.map((c) => (c[0] === 'doc_call' ? c[1].cmd : c[0]));

  it.each<[string, unknown, boolean, string | null]>([
    ['manual, up to date', null, true, 'Ruvarivedo est à jour (version 11.0.1).'],
    ['silent, up to date', null, false, null],
    ['manual, check failed', new Error('Recherche de mise à jour impossible : délai dépassé'), true,
      'Recherche de mise à jour impossible : délai dépassé'],
    ['silent, check failed', new Error('Recherche de mise à jour impossible : délai dépassé'), false, null],
  ])('%s', async (_name, reply, manual, notice) => {
    const fake = installShell({}, { update_check: reply });
    const shown: string[] = [];
    const busy: (string | null)[] = [];
    setNoticeRecorder((text) => shown.push(text));
    setBusySink((label) => busy.push(label));
    try {
      await makeFlows(context(doc())).update(manual);
    } finally {
      setNoticeRecorder(null);
      setBusySink(null);
    }
    expect(calls(fake)).toEqual(['update_check']);
    expect(shown).toEqual(notice ? [notice] : []);
    expect(busy).toEqual(manual ? ["Recherche d'une mise à jour…", null] : []);
  });

  it('offers the release with its notes and leaves everything open on "Plus tard"', async () => {
    const fake = installShell({}, { update_check: offer });
    render(<DialogHost />);
    const running = makeFlows(context(doc())).update(false);
    await screen.findByText("Nouvelle version d'Ruvarivedo");
    expect(screen.getByText(/La version 11.0.2 est disponible \(vous avez la 11.0.1\)\.\s+Corrections\s+L'installation ferme/)).toBeTruthy();
    fireEvent.click(screen.getByText('Plus tard'));
    await act(() => running);
    expect(calls(fake)).toEqual(['update_check']);
  });

  it('closes the campaign, installs, and reopens it when the installation fails', async () => {
    const fake = installShell(
      { send_progress: null, doc_close: null, doc_open: doc() },
      { update_check: offer, update_install: new Error('Installation de la mise à jour impossible : signature invalide') },
    );
    render(
      <>
        <DialogHost />
        <NoticeView />
      </>,
    );
    const ctx = context(doc());
    const running = makeFlows(ctx).update(true);
    fireEvent.click(await screen.findByText('Installer maintenant'));
    await act(() => running);
    expect(calls(fake)).toEqual(['update_check', 'send_progress', 'doc_unsaved_sent', 'doc_close', 'update_install', 'doc_open']);
    expect(fake.lastDocCall().args).toEqual({ path: '/c/Relance.ruvarivedo' });
    expect(await screen.findByText('Installation de la mise à jour impossible : signature invalide')).toBeTruthy();
    expect(ctx.installed.at(-1)?.path).toBe('/c/Relance.ruvarivedo');
  });
});

describe('the return to the previous version', () => {
  const calls = (fake: ReturnType<typeof installShell>) =>
    fake.invoke.mock.calls.map((c) => (c[0] === 'doc_call' ? c[1].cmd : c[0]));
  const refused = new Error("L'ancienne version n'était pas installée sur ce poste.");

  it.each<[string, Partial<DocInfo>, boolean, string[], Record<string, unknown> | null]>([
    ['a saved campaign comes back', {}, false, ['send_progress', 'doc_unsaved_sent', 'doc_close', 'rollback_start', 'doc_open'], { path: '/c/Relance.ruvarivedo' }],
    ['a campaign never saved gives way to a new one, on the home page', { path: null }, true,
      ['send_progress', 'doc_unsaved_sent', 'doc_close', 'rollback_start', 'doc_new'], null],
  ])('refused: the error shows and %s', async (_name, over, home, expected, openArgs) => {
    const fake = installShell(
      { send_progress: null, doc_close: null, doc_open: doc(), doc_new: doc({ path: null, fileName: 'Sans titre' }) },
      { rollback_start: refused },
    );
    render(<NoticeView />);
    const busy: (string | null)[] = [];
    setBusySink((label) => busy.push(label));
    const ctx = { ...context(doc(over)), homeShown: () => home };
    try {
      await act(() => makeFlows(ctx).rollback());
    } finally {
      setBusySink(null);
    }
    expect(calls(fake)).toEqual(expected);
    if (openArgs) expect(fake.lastDocCall().args).toEqual(openArgs);
    expect(busy).toContain("Téléchargement de l'ancienne version…");
    expect(await screen.findByText("L'ancienne version n'était pas installée sur ce poste.")).toBeTruthy();
    expect(ctx.installed.length).toBe(1);
    // Between the close and the reopening the page shows no campaign the core no longer has open.
    expect(ctx.shown).toEqual([null, ctx.installed[0].fileName]);
    expect(vi.mocked(ctx.showHome).mock.calls).toEqual(home ? [[true]] : []);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ['a sending runs', { send_progress: { sent: 3 } }, ['send_progress']],
    ['the campaign cannot be closed', { send_progress: null, doc_close: new Error('Fermeture impossible') }, ['send_progress', 'doc_unsaved_sent', 'doc_close']],
  ])('stops before the return when %s', async (_name, replies, expected) => {
    const fake = installShell(replies, { rollback_start: refused });
    const ctx = context(doc());
    await makeFlows(ctx).rollback();
    expect(calls(fake)).toEqual(expected);
    expect(ctx.installed).toEqual([]);
  });

  it('reopens nothing once the return has started (the application ends)', async () => {
    const fake = installShell({ send_progress: null, doc_close: null }, { rollback_start: null });
    const ctx = context(doc());
    await makeFlows(ctx).rollback();
    expect(calls(fake)).toEqual(['send_progress', 'doc_unsaved_sent', 'doc_close', 'rollback_start']);
    expect(ctx.installed).toEqual([]);
    expect(ctx.shown).toEqual([null]);
  });
});

describe('converting a file of the previous generation', () => {
  const report = { rows: 2, columns: ['email'] };
  it.each<[string, string | null, string[]]>([
    ['the user names it', 'Promo', ['legacy_import']],
    ['the user declines', null, []],
  ])('asks its name first, then converts it into an unsaved campaign (%s)', async (_, name, cmds) => {
    const fake = installShell({ legacy_import: { info: doc({ fileName: 'Promo.ruvarivedo', path: null }), report } });
    const ctx = context(null);
    const asked: [string, boolean][] = [];
    const shown: [string, unknown][] = [];
    ctx.askConvertName = async (source, cloud) => (asked.push([source, cloud]), name);
    ctx.showConversionReport = (source, r) => shown.push([source, r]);
    await makeFlows(ctx).openPath('C:\\Campagnes\\promo.EMAILING');
    expect(asked).toEqual([['promo.EMAILING', false]]);
    expect(fake.invoke.mock.calls.map((c) => c[1].cmd)).toEqual(cmds);
    if (!name) return expect(shown).toEqual([]);
    expect(fake.lastDocCall().args).toEqual({ path: 'C:\\Campagnes\\promo.EMAILING', newName: 'Promo' });
    expect(ctx.installed.map((i) => i.fileName)).toEqual(['Promo.ruvarivedo']);
    expect(shown).toEqual([['promo.EMAILING', report]]);
  });
});
