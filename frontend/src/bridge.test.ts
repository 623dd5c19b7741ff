import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as bridge from './bridge';
import type { AppOptions, Proxy } from './bridge/generated';
import { someKeys } from './test/replies';
import {
  apiCheck,
  apiDomains,
  apiDomainsReserved,
  apiScheduled,
  apiSendersForm,
  apiUser,
  callDoc,
  errorText,
  isLegacyFile,
  listsKey,
  pickAttachments,
  pickCampaignSavePath,
  pickCampaignToOpen,
  pickExportPath,
  pickImportFile,
  setCampaignsFolderSource,
  setConsentBy,
  setPathPrompt,
  toNumber,
  uiConfig,
} from './bridge';
import { setCurrentLocale } from './text';
import { installShell, removeShell } from './test/fakeShell';

const APP_ONLY = "Cette fonction nécessite l'application Ruvarivedo.";

afterEach(() => {
  removeShell();
  setConsentBy('');
  setCampaignsFolderSource(() => '');
  setPathPrompt(null);
  setCurrentLocale('fr');
});

describe('callDoc', () => {
  it('sends cmd, an args object and the API address', async () => {
    const fake = installShell({ doc_info: { fileName: 'a.ruvarivedo' } });
    await expect(callDoc('doc_info')).resolves.toEqual({ fileName: 'a.ruvarivedo' });
    expect(fake.invoke).toHaveBeenCalledWith('doc_call', { cmd: 'doc_info', args: {}, apiUrl: uiConfig.apiUrl });
    await callDoc('doc_info', null);
    expect(fake.lastDocCall().args).toEqual({});
    await bridge.undo();
    expect(fake.lastDocCall()).toStrictEqual({ cmd: 'undo', args: {}, apiUrl: uiConfig.apiUrl });
  });

  it('passes the core failure text through unchanged', async () => {
    installShell({ doc_open: new Error('Fichier introuvable : x') });
    const failure = await bridge.docOpen('x').catch((e) => e);
    expect(failure).toBe('Fichier introuvable : x');
    expect(errorText(failure)).toBe('Fichier introuvable : x');
  });

  it('notices the shell arriving after load', async () => {
    await expect(callDoc('doc_info')).rejects.toBe(APP_ONLY);
    installShell({ doc_info: 1 });
    await expect(callDoc('doc_info')).resolves.toBe(1);
  });
});

describe('sub-command wrappers send exactly their keys', () => {
  beforeEach(() => setConsentBy('marie@example.org'));

  const cases: [string, () => Promise<unknown>, string, object][] = [
    ['doc_save never names a path', () => bridge.docSave(), 'doc_save', { path: null }],
    ['doc_save_replace drops what was saved elsewhere', () => bridge.docSave(true), 'doc_save_replace', { path: null }],
    ['doc_save elsewhere keeps the history', () => bridge.docSaveElsewhere('/c/b.ruvarivedo'), 'doc_save', { path: '/c/b.ruvarivedo' }],
    ['scheduled_cancel sends the number', () => bridge.scheduledCancel(9007199254740991), 'scheduled_cancel', { sendingId: 9007199254740991 }],
    ['functions_count', () => bridge.functionsCount([], false), 'functions_count', { rules: [], any: false }],
    ['doc_save_cloud in place', () => bridge.docSaveCloud(null, null, true), 'doc_save_cloud', { path: null, name: null, overwrite: true }],
    ['doc_open_cloud', () => bridge.docOpenCloud('/f', 'c.ruvarivedo', 'acc', null), 'doc_open_cloud', { path: '/f', name: 'c.ruvarivedo', account: 'acc', newName: null, older: false }],
    ['doc_open_older', () => bridge.docOpenOlder('/c/a.ruvarivedo'), 'doc_open_older', { path: '/c/a.ruvarivedo' }],
    ['view_rows', () => bridge.viewRows(100, 100), 'view_rows', { offset: 100, limit: 100 }],
    ['rows_set_consent carries the author', () => bridge.rowsSetConsent({ kind: 'view' }, true), 'rows_set_consent', { target: { kind: 'view' }, value: true, by: 'marie@example.org' }],
    ['import_commit carries the author', () => bridge.importCommit({ kind: 'paste', text: 'a@b.fr' }, [{ kind: 'email' }], true, false), 'import_commit', { source: { kind: 'paste', text: 'a@b.fr' }, mapping: [{ kind: 'email' }], consentDeclared: true, link: false, by: 'marie@example.org', headers: null }],
    ['consent_declare carries the author', () => bridge.consentDeclare(true), 'consent_declare', { declared: true, by: 'marie@example.org' }],
    ['source_sync defaults', () => bridge.sourceSync(false), 'source_sync', { apply: false, removeMissing: null, trust: false, expected: null }],
    ['editor_saved absent values as null', () => bridge.editorSaved('7', '<p>x</p>'), 'editor_saved', { templateId: '7', html: '<p>x</p>', subject: null, mode: null, source: null }],
    ['checklist_run', () => bridge.checklistRun(), 'checklist_run', { scheduledAt: null, editorUrl: uiConfig.editorUrl }],
    ['antispam_run', () => bridge.antispamRun(), 'antispam_run', { editorUrl: uiConfig.editorUrl }],
    ['send_campaign absent values as null', () => bridge.sendCampaign('real'), 'send_campaign', { mode: 'real', scheduledAt: null, account: null, trackingAccount: null }],
    ['results_refresh default', () => bridge.resultsRefresh(), 'results_refresh', { full: false }],
    ['results_page takes the query as given', () => bridge.resultsPage({ sending: 3, offset: 0 }), 'results_page', { sending: 3, offset: 0 }],
    ['report_url default', () => bridge.reportUrl(), 'report_url', { sending: null }],
    ['lists_sync defaults', () => bridge.listsSync('u1@api.example'), 'lists_sync', { account: 'u1@api.example', force: false, progress: false }],
    ['lists_add keeps the caller keys but not over its own', () => bridge.listsAdd('k', 'unsub', null, { entries: ['a@b.c'], kind: 'other' }), 'lists_add', { account: 'k', kind: 'unsub', tracking: null, entries: ['a@b.c'] }],
    ['options_set leaves the password unchanged by default', () => bridge.optionsSet(someKeys<AppOptions>({ startup: 'home' })), 'options_set', { options: { startup: 'home' }, proxyPassword: null }],
    ['network_diagnose uses the sign-in port', () => bridge.networkDiagnose(someKeys<Proxy>({ mode: 'system' }), []), 'network_diagnose', { proxy: { mode: 'system' }, targets: [], callbackPort: 47821 }],
    ['import_stage_helloasso', () => bridge.importStageHelloasso('id', 's', 'org', 'Event', 'slug', 'Gala'), 'import_stage_helloasso', { clientId: 'id', secret: 's', org: 'org', formType: 'Event', formSlug: 'slug', formTitle: 'Gala' }],
    ['stats360_highlight', () => bridge.stats360Highlight(2, 'opened', true), 'stats360_highlight', { code: 2, reaction: 'opened', reacted: true }],
  ];

  it.each(cases)('%s', async (_label, call, cmd, args) => {
    const fake = installShell();
    await call();
    expect(fake.lastDocCall()).toStrictEqual({ cmd, args, apiUrl: uiConfig.apiUrl });
  });
});

describe('app commands', () => {
  it('send their fixed arguments', async () => {
    const fake = installShell({}, { editor_close: false, launch_take: ['/a.ruvarivedo'] });
    await bridge.signIn();
    expect(fake.invoke).toHaveBeenLastCalledWith('auth_login', { config: uiConfig });
    await bridge.openEditor({ html: '' }, { fileName: 'Printemps.ruvarivedo' });
    expect(fake.invoke).toHaveBeenLastCalledWith('editor_open', {
      editorUrl: uiConfig.editorUrl.replace(/\/+$/, ''),
      init: { html: '' },
      title: 'Éditeur : Printemps.ruvarivedo – Ruvarivedo',
    });
    await expect(bridge.closeEditor()).resolves.toBe(false);
    expect(fake.invoke).toHaveBeenLastCalledWith('editor_close', { confirm: false });
    await expect(bridge.takeLaunchFiles()).resolves.toEqual(['/a.ruvarivedo']);
  });

  it('ignore a failure to focus the editor', async () => {
    installShell({}, { editor_focus: new Error('Aucun éditeur ouvert.') });
    await expect(bridge.focusEditor()).resolves.toBeUndefined();
  });
});

describe('outside the application', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['callDoc', () => callDoc('doc_new')],
    ['docSave', () => bridge.docSave()],
    ['apiUser', () => apiUser()],
    ['apiScheduled', () => apiScheduled()],
    ['signIn', () => bridge.signIn()],
  ])('%s fails with the plain text', async (_name, call) => {
    await expect(call()).rejects.toBe(APP_ONLY);
  });

  it('has its own answers for launch files, updates and rollback', async () => {
    await expect(bridge.takeLaunchFiles()).resolves.toEqual([]);
    await expect(bridge.checkUpdate()).rejects.toBe('Mises à jour : appli de bureau uniquement.');
    await expect(bridge.startRollback()).rejects.toBe("Le retour à l'ancienne version n'existe que sous Windows.");
    const unlisten = bridge.onLaunchFiles(() => {});
    expect(() => unlisten()).not.toThrow();
  });

  it('shows the failure in English when the interface is', async () => {
    setCurrentLocale('en');
    await expect(callDoc('doc_new')).rejects.toBe('This feature requires the Ruvarivedo application.');
  });
});

describe('result adjustments', () => {
  it('api_user turns the counters into numbers', async () => {
    installShell({ api_user: { Credits: '1200', Subscription: 'n/a', SubscriptionUsedThisMonth: 5, Email: 'x@y.z' } });
    const user = await apiUser();
    expect(user).toStrictEqual({ Credits: 1200, Subscription: 0, SubscriptionUsedThisMonth: 5, Email: 'x@y.z' });
    expect('DailyLimit' in user).toBe(false);
  });

  it.each([
    [null, undefined],
    ['250', 250],
    ['', 0],
  ])('api_user DailyLimit %j gives %j', async (given, expected) => {
    installShell({ api_user: { Credits: 1, DailyLimit: given } });
    expect((await apiUser()).DailyLimit).toBe(expected);
  });

  it('api_check rebuilds each detail and defaults to none', async () => {
    installShell({
      api_check: {
        OK: true,
        Details: [{ NbMails: '10', Available: 'x', DailyRemaining: 3, Unlimited: true, Extra: 1 }],
      },
    });
    expect(await apiCheck(10)).toStrictEqual({
      OK: true,
      Details: [{ NbMails: 10, Available: 0, DailyRemaining: 3, Unlimited: true }],
    });
    installShell({ api_check: { OK: false } });
    expect((await apiCheck(1)).Details).toEqual([]);
  });

  it('api_scheduled sorts by server date, Paris time when no zone is given', async () => {
    installShell({
      api_scheduled: [
        { SendingId: 2, ScheduledDateTime: '2026-07-01 12:30', NbMails: 5 }, // 10:30 UTC
        { SendingId: 3, ScheduledDateTime: '2026-07-01T11:00:00Z', Campaign: 7 },
        { SendingId: 1, ScheduledDateTime: '2026-07-01T10:00', Subject: 'Promo' }, // 08:00 UTC
      ],
    });
    const read = await apiScheduled();
    expect(read.map((s) => s.SendingId)).toEqual([1, 2, 3]);
    // Every key is there, of its kind, whatever the service left out or wrote otherwise.
    expect(read[0]).toEqual({ SendingId: 1, ScheduledDateTime: '2026-07-01T10:00', Campaign: '', Subject: 'Promo', From: '', NbMails: 0 });
    expect([read[1].NbMails, read[2].Campaign]).toEqual([5, '']);
    installShell({ api_scheduled: { error: 'x' } });
    expect(await apiScheduled()).toEqual([]);
  });

  it('api_senders, api_domains and api_domains_reserved always give lists', async () => {
    installShell({ api_senders: { OK: [{ Email: 'a@b.c' }] }, api_domains: { data: ['b.c'] }, api_domains_reserved: { data: [] } });
    expect(await apiSendersForm()).toEqual({ ok: [{ Email: 'a@b.c' }], pending: [] });
    expect(await apiDomains()).toEqual(['b.c']);
    expect(await apiDomainsReserved()).toEqual([]);
    installShell({ api_domains: ['c.d'], api_domains_reserved: ['e.f'], api_senders: null });
    expect(await apiDomains()).toEqual(['c.d']);
    expect(await apiDomainsReserved()).toEqual(['e.f']);
    expect(await apiSendersForm()).toEqual({ ok: [], pending: [] });
  });
});

describe('helpers', () => {
  it.each([
    [42, 42],
    [-1.5, -1.5],
    ['12.5', 12.5],
    [' 7 ', 7],
    ['1e3', 1000],
    ['abc', 0],
    ['12abc', 0],
    ['0x10', 0],
    ['1,5', 0],
    ['', 0],
    [null, 0],
    [undefined, 0],
    [true, 0],
    [Infinity, 0],
    [NaN, 0],
  ])('toNumber(%j) is %j', (given, expected) => {
    expect(toNumber(given)).toBe(expected);
  });

  it.each([
    ['C:\\Campagnes\\vieille.emailing', true],
    ['/home/m/archive.EDB', true],
    ['/home/m/x.save', true],
    ['/home/m/neuve.ruvarivedo', false],
    ['/home/m.emailing/notes', false],
    ['/home/m/emailing', false],
    ['/home/m/x.save.ruvarivedo', false],
  ])('isLegacyFile(%s) is %s', (path, expected) => {
    expect(isLegacyFile(path)).toBe(expected);
  });

  it('listsKey joins the technical id and the API host', () => {
    expect(listsKey('T42', 'https://api.example.com:8443/v1')).toBe('T42@api.example.com');
    expect(listsKey('T42', 'not a url')).toBe('T42@api');
    expect(listsKey('T42')).toBe('T42@127.0.0.1');
  });

  it.each<[unknown, string]>([
    ['Texte', 'Texte'],
    [new Error('Objet'), 'Objet'],
    [{ message: 'Message' }, 'Message'],
    [404, '404'],
  ])('errorText(%j)', (given, expected) => {
    expect(errorText(given)).toBe(expected);
  });
});

describe('file pickers', () => {
  it.each([
    ['Printemps.ruvarivedo', '/home/m/Campagnes//', '/home/m/Campagnes/Printemps.ruvarivedo'],
    ['Printemps.ruvarivedo', 'D:\\Campagnes\\', 'D:\\Campagnes\\Printemps.ruvarivedo'],
    ['/ailleurs/Printemps.ruvarivedo', '/home/m/Campagnes', '/ailleurs/Printemps.ruvarivedo'],
    ['C:\\x\\Printemps.ruvarivedo', '/home/m/Campagnes', 'C:\\x\\Printemps.ruvarivedo'],
    ['Printemps.ruvarivedo', '', 'Printemps.ruvarivedo'],
  ])('save start for %s in folder %j is %s', async (suggested, folder, start) => {
    const fake = installShell({}, {}, { dialog_save: { path: '/chosen.ruvarivedo', replaces: true } });
    setCampaignsFolderSource(() => folder);
    await expect(pickCampaignSavePath(suggested)).resolves.toEqual({ path: '/chosen.ruvarivedo', replaces: true });
    expect(fake.shell).toHaveBeenCalledWith('dialog_save', {
      defaultPath: start,
      filters: [{ name: 'Campagne Ruvarivedo', extensions: ['ruvarivedo'] }],
      title: 'Enregistrer la campagne',
      extension: 'ruvarivedo',
    });
  });

  it('opens campaigns from the campaigns folder, or from nowhere in particular', async () => {
    const fake = installShell({}, {}, { dialog_open: ['/a.ruvarivedo'] });
    setCampaignsFolderSource(() => '/home/m/Campagnes');
    await expect(pickCampaignToOpen()).resolves.toBe('/a.ruvarivedo');
    expect(fake.shell.mock.calls[0][1]).toMatchObject({
      multiple: false,
      directory: false,
      defaultPath: '/home/m/Campagnes',
      filters: [{ name: 'Campagnes Ruvarivedo', extensions: ['ruvarivedo', 'emailing', 'edb', 'save'] }],
    });
    // without a campaigns folder: the folder of the campaign used last
    setCampaignsFolderSource(() => '');
    await pickCampaignToOpen('/home/m/Documents/Printemps.ruvarivedo');
    expect(fake.shell.mock.calls[1][1]).toMatchObject({ defaultPath: '/home/m/Documents' });
    await pickCampaignToOpen('C:\\Users\\m\\Lettre.ruvarivedo');
    expect(fake.shell.mock.calls[2][1]).toMatchObject({ defaultPath: 'C:\\Users\\m' });
    await pickCampaignToOpen(null);
    expect(fake.shell.mock.calls[3][1]).toMatchObject({ defaultPath: null });
    fake.shell.mockClear();
    setCampaignsFolderSource(() => '/home/m/Campagnes');
    await pickCampaignToOpen('/home/m/Documents/Printemps.ruvarivedo');
    expect(fake.shell.mock.calls[0][1]).toMatchObject({ defaultPath: '/home/m/Campagnes' });
    await pickImportFile('excel');
    expect(fake.shell.mock.calls[1][1]).toMatchObject({
      defaultPath: null,
      filters: [{ name: 'Classeurs Excel ou OpenDocument', extensions: ['xlsx', 'xlsm', 'xls', 'xlsb', 'ods'] }],
    });
  });

  it.each([
    ['/x/liste', '/x/liste.csv'],
    ['/x/liste.CSV', '/x/liste.CSV'],
    ['/x/liste.csv.txt', '/x/liste.csv.txt.csv'],
  ])('export path %s becomes %s', async (chosen, expected) => {
    const fake = installShell({}, {}, { dialog_save: chosen });
    setCampaignsFolderSource(() => '/home/m/Campagnes/');
    await expect(pickExportPath('csv', 'Printemps')).resolves.toBe(expected);
    expect(fake.shell.mock.calls[0][1]).toStrictEqual({
      defaultPath: '/home/m/Campagnes/Printemps.csv',
      filters: [{ name: 'Fichier CSV', extensions: ['csv'] }],
      title: 'Exporter la liste',
    });
  });

  it('a cancelled dialog gives null or no files', async () => {
    installShell({}, {}, { dialog_save: null, dialog_open: null });
    await expect(pickExportPath('xlsx', 'a')).resolves.toBeNull();
    await expect(pickAttachments()).resolves.toEqual([]);
  });

  it('several attachments: one path becomes a list of one', async () => {
    const fake = installShell({}, {}, { dialog_open: '/a.pdf' });
    await expect(pickAttachments()).resolves.toEqual(['/a.pdf']);
    expect(fake.shell.mock.calls[0][1]).toMatchObject({ multiple: true });
  });

  it('outside the application ask for a path with the picker title', async () => {
    const prompt = vi.fn(async () => '  /tmp/liste  ');
    setPathPrompt(prompt);
    await expect(pickExportPath('xlsx', 'a')).resolves.toBe('/tmp/liste.xlsx');
    expect(prompt).toHaveBeenCalledWith('Exporter la liste', 'Chemin complet du fichier (navigateur de développement) :');
    await expect(pickImportFile('vcard')).resolves.toBe('/tmp/liste');
    expect(prompt).toHaveBeenLastCalledWith('Importer des fiches vCard', expect.any(String));
    await expect(pickAttachments()).resolves.toEqual(['/tmp/liste']);
    prompt.mockResolvedValue('   ');
    await expect(pickCampaignToOpen()).resolves.toBeNull();
  });
});

describe('start-up', () => {
  it('removes the stale sign-in record, and survives storage that throws', async () => {
    localStorage.setItem('ruvarivedo.oauth', '{"verifier":"x"}');
    localStorage.setItem('ruvarivedo.locale', 'en');
    vi.resetModules();
    await import('./bridge');
    expect(localStorage.getItem('ruvarivedo.oauth')).toBeNull();
    expect(localStorage.getItem('ruvarivedo.locale')).toBe('en');

    const spy = vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.resetModules();
    await expect(import('./bridge')).resolves.toBeDefined();
    spy.mockRestore();
  });
});
