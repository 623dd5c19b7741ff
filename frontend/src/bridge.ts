// The command bridge: the one road from every screen to the core. Each sub-command and app
// command has its wrapper here, so that its argument keys are written in one place.
import {
  APP_REQUIRED,
  dialogOpen,
  dialogSave,
  dialogSaveWithExtension,
  invoke,
  listen,
  shellPresent,
  type FileFilter,
  type SavedPath,
} from './shell';
import { compareServerDates } from './dates';
import { uiText } from './text';

export { onCloseRequested, onDragDrop, openUrl, reveal, setTitle, destroy } from './shell';
export type { DragDropEvent, FileFilter } from './shell';

// A stale sign-in record of an older build must not survive a start.
try {
  window.localStorage.removeItem('ruvarivedo.oauth');
} catch {
  // storage unavailable: nothing to remove
}

// Replies of the core are JSON records typed by the screens that read them.
export type Reply = any;
type Obj = Record<string, unknown>;

export interface UiConfig {
  issuerUrl: string;
  clientId: string;
  redirectPort: number;
  apiUrl: string;
  editorUrl: string;
}

const LOCAL_SERVICE = 'http://127.0.0.1:47900';

export const uiConfig: UiConfig = Object.freeze({
  issuerUrl: import.meta.env.VITE_ISSUER_URL || LOCAL_SERVICE,
  clientId: 'ruvarivedo-desktop',
  redirectPort: 47821,
  apiUrl: import.meta.env.VITE_API_URL || `${LOCAL_SERVICE}/api`,
  editorUrl: import.meta.env.VITE_EDITOR_URL || `${LOCAL_SERVICE}/editor`,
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

/** Runs one campaign sub-command through the core. */
export function callDoc<T = Reply>(cmd: string, args?: object | null): Promise<T> {
  if (!shellPresent()) return Promise.reject(uiText(APP_REQUIRED));
  return invoke<T>('doc_call', { cmd, args: args ?? {}, apiUrl: uiConfig.apiUrl }, uiText(APP_REQUIRED));
}

function appCommand<T = Reply>(cmd: string, args: object = {}): Promise<T> {
  return invoke<T>(cmd, args, uiText(APP_REQUIRED));
}

const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const asObject = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});

// Campaign file
export const docNew = () => callDoc('doc_new');
export const docOpen = (path: string) => callDoc('doc_open', { path });
/** Saving in place never names a path. */
export const docSave = () => callDoc('doc_save', { path: null });
export const docSaveAs = (path: string) => callDoc('doc_save_as', { path });
export const docClose = () => callDoc('doc_close');
export const docInfo = () => callDoc('doc_info');
export const nameCheck = (name: string, cloud: boolean) => callDoc('name_check', { name, cloud });
export const legacyImport = (path: string, newName: string | null) => callDoc('legacy_import', { path, newName });
export const workOrphans = () => callDoc('work_orphans');
export const workRecover = (id: string) => callDoc('work_recover', { id });
export const workDiscard = (id: string) => callDoc('work_discard', { id });
export const recentsList = (account: string) => callDoc('recents_list', { account });
export const recentsForget = (path: string) => callDoc('recents_forget', { path });
export const recentsSummary = (paths: string[]) => callDoc('recents_summary', { paths });
export const recentsClear = () => callDoc('recents_clear');
export const anonymizeCheck = () => callDoc('anonymize_check');
export const anonymizeRun = () => callDoc('anonymize_run');

// Campaign in the Cloud
export const docOpenCloud = (path: string, name: string, account: unknown, newName: string | null) =>
  callDoc('doc_open_cloud', { path, name, account, newName });
/** With null path and name the campaign is saved in place. */
export const docSaveCloud = (path: string | null, name: string | null, overwrite = false) =>
  callDoc('doc_save_cloud', { path, name, overwrite });
export const docSaveAsCloud = (path: string, name: string, overwrite = false) =>
  callDoc('doc_save_as_cloud', { path, name, overwrite });
export const transferProgress = () => callDoc('transfer_progress');

// Cloud folders
export const cloudList = (path: string) => callDoc('cloud_list', { path });
export const cloudFolders = () => callDoc('cloud_folders');
export const cloudSpace = () => callDoc('cloud_space');
export const cloudRename = (path: string, name: string, newName: string) =>
  callDoc('cloud_rename', { path, name, newName });
export const cloudMove = (path: string, name: string, target: string) => callDoc('cloud_move', { path, name, target });
export const cloudDelete = (path: string, name: string) => callDoc('cloud_delete', { path, name });
export const cloudFolderCreate = (path: string, name: string) => callDoc('cloud_folder_create', { path, name });
export const cloudFolderRename = (path: string, name: string, newName: string) =>
  callDoc('cloud_folder_rename', { path, name, newName });
export const cloudFolderDelete = (path: string, name: string) => callDoc('cloud_folder_delete', { path, name });

// Grid view and rows
export const viewSet = (spec: unknown) => callDoc('view_set', { spec });
export const viewRows = (offset: number, limit: number) => callDoc('view_rows', { offset, limit });
export const viewIds = (offset: number, limit: number) => callDoc('view_ids', { offset, limit });
export const rowAdd = () => callDoc('row_add');
export const rowUpdate = (id: unknown, field: string, value: unknown) => callDoc('row_update', { id, field, value });
export const rowsDelete = (target: unknown) => callDoc('rows_delete', { target });
export const rowsDuplicate = (target: unknown) => callDoc('rows_duplicate', { target });
export const rowsHighlight = (target: unknown, code: number | null) => callDoc('rows_highlight', { target, code });
export const rowsPurge = (stateName: string) => callDoc('rows_purge', { stateName });
export const rowsSetValue = (target: unknown, column: unknown, value: unknown) =>
  callDoc('rows_set_value', { target, column, value });
export const rowsSetConsent = (target: unknown, value: unknown) =>
  callDoc('rows_set_consent', { target, value, by: consentBy() });
export const rowsSetSent = (target: unknown, sent: boolean) => callDoc('rows_set_sent', { target, sent });
export const rowsReplace = (target: unknown, spec: unknown, apply: boolean) =>
  callDoc('rows_replace', { target, spec, apply });
export const rowsEmails = (target: unknown, domains: unknown) => callDoc('rows_emails', { target, domains });
export const columnValues = (column: unknown) => callDoc('column_values', { column });
export const undo = () => callDoc('undo');
export const redo = () => callDoc('redo');
export const exportRows = (target: unknown, spec: unknown) => callDoc('export_rows', { target, spec });

// Columns and labels
export const columnAdd = (label: string) => callDoc('column_add', { label });
export const columnRename = (id: unknown, label: string) => callDoc('column_rename', { id, label });
export const columnDelete = (id: unknown) => callDoc('column_delete', { id });
export const columnsReorder = (order: unknown[]) => callDoc('columns_reorder', { order });
export const columnWidth = (id: unknown, width: number) => callDoc('column_width', { id, width });
export const settingSet = (key: string, value: unknown) => callDoc('setting_set', { key, value });

// Domains
export const domainsList = () => callDoc('domains_list');
export const domainsRename = (domains: string[], to: string) => callDoc('domains_rename', { domains, to });
export const domainsTypos = () => callDoc('domains_typos');
export const domainsFix = (fixes: unknown) => callDoc('domains_fix', { fixes });
export const domainsDelete = (domains: string[]) => callDoc('domains_delete', { domains });
export const domainsCheck = () => callDoc('domains_check');

// Import
export const importPreview = (source: unknown) => callDoc('import_preview', { source });
export const importCommit = (source: unknown, mapping: unknown, consentDeclared: boolean, link: unknown) =>
  callDoc('import_commit', { source, mapping, consentDeclared, link, by: consentBy() });
export const apiLists = () => callDoc('api_lists');
export const importStageList = (listId: unknown) => callDoc('import_stage_list', { listId });
export const connectorSaved = (connector: string) => callDoc('connector_saved', { connector });
export const edealPopulations = (url: string, token: string, save: boolean) =>
  callDoc('edeal_populations', { url, token, save });
export const importStageEdeal = (url: string, token: string, populationId: unknown, populationName: string) =>
  callDoc('import_stage_edeal', { url, token, populationId, populationName });
export const importStageAxonaut = (key: string, kinds: unknown, save: boolean) =>
  callDoc('import_stage_axonaut', { key, kinds, save });
export const importStageWoocommerce = (site: string, key: string, secret: string, options: unknown, save: boolean) =>
  callDoc('import_stage_woocommerce', { site, key, secret, options, save });
export const importStagePrestashop = (shop: string, key: string, options: unknown, save: boolean) =>
  callDoc('import_stage_prestashop', { shop, key, options, save });
export const helloassoOrganizations = (clientId: string, secret: string, save: boolean) =>
  callDoc('helloasso_organizations', { clientId, secret, save });
export const helloassoForms = (clientId: string, secret: string, org: string) =>
  callDoc('helloasso_forms', { clientId, secret, org });
export const importStageHelloasso = (
  clientId: string,
  secret: string,
  org: string,
  formType: string,
  formSlug: string,
  formTitle: string,
) => callDoc('import_stage_helloasso', { clientId, secret, org, formType, formSlug, formTitle });
export const competitorLists = (service: string, creds: unknown, save: boolean) =>
  callDoc('competitor_lists', { service, creds, save });
export const importStageCompetitor = (service: string, creds: unknown, listId: string, listName: string, all: boolean) =>
  callDoc('import_stage_competitor', { service, creds, listId, listName, all });
export const mysqlTables = (connection: unknown, save: boolean) => callDoc('mysql_tables', { connection, save });
export const importStageMysql = (connection: unknown, table: string | null, query: string | null) =>
  callDoc('import_stage_mysql', { connection, table, query });
export const weezeventEvents = (apiKey: string, user: string, password: string, withClosed: boolean, save: boolean) =>
  callDoc('weezevent_events', { apiKey, user, password, withClosed, save });
export const importStageWeezevent = (
  apiKey: string,
  user: string,
  password: string,
  eventId: unknown,
  eventName: string,
) => callDoc('import_stage_weezevent', { apiKey, user, password, eventId, eventName });

// List source
export const sourceSync = (apply: boolean, removeMissing: boolean | null = null, trust = false, expected: unknown = null) =>
  callDoc('source_sync', { apply, removeMissing, trust, expected });
export const sourceUnlink = () => callDoc('source_unlink');

// Message
export const messageSet = (message: unknown) => callDoc('message_set', { message });
export const editorInit = () => callDoc('editor_init');
export const editorSaved = (templateId?: unknown, html?: string | null, subject?: string | null, mode?: unknown, source?: unknown) =>
  callDoc('editor_saved', {
    templateId: templateId ?? null,
    html: html ?? null,
    subject: subject ?? null,
    mode: mode ?? null,
    source: source ?? null,
  });
export const messageOptionsGet = () => callDoc('message_options_get');
export const messageOptionsSet = (options: unknown) => callDoc('message_options_set', { options });
export const messagePreview = (index: number) => callDoc('message_preview', { index });
export const previewAttachmentOpen = (index: number, id: unknown) => callDoc('preview_attachment_open', { index, id });
export const functionsGet = () => callDoc('functions_get');
export const functionsSet = (functions: unknown) => callDoc('functions_set', { functions });
export const functionsCount = (rules: unknown, any: boolean) => callDoc('functions_count', { rules, any });

// Attachments
export const attachmentsList = () => callDoc('attachments_list');
export const attachmentAdd = (paths: string[]) => callDoc('attachment_add', { paths });
export const attachmentRemove = (id: unknown) => callDoc('attachment_remove', { id });
export const attachmentRename = (id: unknown, name: string) => callDoc('attachment_rename', { id, name });
export const attachmentOpen = (id: unknown) => callDoc('attachment_open', { id });
export const apiCloudUpload = (path: string) => callDoc('api_cloud_upload', { path });
export const cloudFileForget = (url: string) => callDoc('cloud_file_forget', { url });
export const personalAttachmentSet = (pattern: string | null) => callDoc('personal_attachment_set', { pattern });
export const personalAttachmentGuess = (path: string) => callDoc('personal_attachment_guess', { path });

// Checks
export const steps = () => callDoc('steps');
export const checklistRun = (scheduledAt: string | null = null) =>
  callDoc('checklist_run', { scheduledAt, editorUrl: uiConfig.editorUrl });
export const antispamRun = () => callDoc('antispam_run', { editorUrl: uiConfig.editorUrl });
export const emailValid = (email: string) => callDoc('email_valid', { email });

// Sending
export const sendState = () => callDoc('send_state');
export const sendProgress = () => callDoc('send_progress');
export const sendCancel = () => callDoc('send_cancel');
export const filtersSet = (filters: unknown) => callDoc('filters_set', { filters });
export const testAddressesSet = (emails: string[]) => callDoc('test_addresses_set', { emails });
export const sendCampaign = (mode: string, scheduledAt?: string | null, account?: unknown, trackingAccount?: unknown) =>
  callDoc('send_campaign', {
    mode,
    scheduledAt: scheduledAt ?? null,
    account: account ?? null,
    trackingAccount: trackingAccount ?? null,
  });
export const trackingSet = (accountId: unknown, caption: string | null) => callDoc('tracking_set', { accountId, caption });
export const batchesSet = (value: unknown) => settingSet('batches', value);
export const batchesPlan = (batches: unknown, total: number, scheduledAt: string | null = null) =>
  callDoc('batches_plan', { batches, total, scheduledAt });
export const scheduledCancel = (sendingId: unknown) => callDoc('scheduled_cancel', { sendingId });
export const consentDeclare = (declared: boolean) => callDoc('consent_declare', { declared, by: consentBy() });
export const apiSenders = () => callDoc('api_senders');

export interface AccountRecord extends Obj {
  Credits: number;
  Subscription: number;
  SubscriptionUsedThisMonth: number;
  DailyLimit?: number;
}

/** The account record, its counters as numbers. */
export async function apiUser(): Promise<AccountRecord> {
  const reply = { ...asObject(await callDoc('api_user')) };
  reply.Credits = toNumber(reply.Credits);
  reply.Subscription = toNumber(reply.Subscription);
  reply.SubscriptionUsedThisMonth = toNumber(reply.SubscriptionUsedThisMonth);
  if (reply.DailyLimit === undefined || reply.DailyLimit === null) delete reply.DailyLimit;
  else reply.DailyLimit = toNumber(reply.DailyLimit);
  return reply as AccountRecord;
}

export interface CreditDetail {
  NbMails: number;
  Available: number;
  DailyRemaining: number;
  Unlimited: unknown;
}

export interface CreditCheck extends Obj {
  Details: CreditDetail[];
}

export async function apiCheck(nbMails: number, scheduledAt: string | null = null): Promise<CreditCheck> {
  const reply = { ...asObject(await callDoc('api_check', { nbMails, scheduledAt })) };
  reply.Details = asList(reply.Details).map((d) => {
    const e = asObject(d);
    return {
      NbMails: toNumber(e.NbMails),
      Available: toNumber(e.Available),
      DailyRemaining: toNumber(e.DailyRemaining),
      Unlimited: e.Unlimited,
    };
  });
  return reply as CreditCheck;
}

// Results
export const resultsRefresh = (full = false) => callDoc('results_refresh', { full });
export const resultsPage = (query: object) => callDoc('results_page', query);
export const eventsPage = (query: object) => callDoc('events_page', query);
export const clickMap = (sending: unknown) => callDoc('click_map', { sending });
export const followupCount = (followup: object) => callDoc('followup_count', followup);
export const followupCreate = (followup: object) => callDoc('followup_create', followup);
export const reportUrl = (sending: unknown = null) => callDoc('report_url', { sending });

// Account, server side

/** Scheduled sendings of the account, earliest first. */
export async function apiScheduled(): Promise<Reply[]> {
  const list = asList(await callDoc('api_scheduled')).slice();
  return list.sort((a, b) =>
    compareServerDates(asObject(a).ScheduledDateTime as string, asObject(b).ScheduledDateTime as string),
  );
}

export const apiScheduledCancel = (sendingIds: unknown[]) => callDoc('api_scheduled_cancel', { sendingIds });

/** Senders of the account, as the account dialog shows them. */
export async function apiSendersForm(): Promise<{ ok: Reply[]; pending: Reply[] }> {
  const reply = asObject(await callDoc('api_senders'));
  return { ok: asList(reply.OK), pending: asList(reply.PENDING) };
}

export const apiSenderAdd = (email: string) => callDoc('api_sender_add', { email });
export const apiSenderRemove = (email: string) => callDoc('api_sender_remove', { email });

export async function apiDomains(): Promise<Reply[]> {
  const reply = await callDoc('api_domains');
  return Array.isArray(reply) ? reply : asList(asObject(reply).data);
}

export async function apiDomainsReserved(): Promise<Reply[]> {
  return asList(await callDoc('api_domains_reserved'));
}

export const apiDomainAdd = (domain: string) => callDoc('api_domain_add', { domain });
export const apiDomainRemove = (domain: string) => callDoc('api_domain_remove', { domain });
export const apiDomainRefresh = (domain: string) => callDoc('api_domain_refresh', { domain });
export const apiDomainTracking = (domain: string, settings: unknown) => callDoc('api_domain_tracking', { domain, settings });

// Statistics over the account
export const apiStats360 = (months: number) => callDoc('api_stats360', { months });
export const apiStats360Reactors = (campaignIds: unknown[]) => callDoc('api_stats360_reactors', { campaignIds });
export const apiStats360Report = (campaignId: unknown) => callDoc('api_stats360_report', { campaignId });
export const stats360Export = (path: string, what: string, ids: unknown[]) => callDoc('stats360_export', { path, what, ids });
export const stats360Highlight = (code: number | null, reaction: string, reacted: boolean) =>
  callDoc('stats360_highlight', { code, reaction, reacted });

// Account blocklists
export const listsStatus = (account: string) => callDoc('lists_status', { account });
export const listsSync = (account: string, force = false, progress = false) =>
  callDoc('lists_sync', { account, force, progress });
export const listsProgress = () => callDoc('lists_progress');
export const listsEmails = (account: string, kind: string, tracking: unknown, search: string | null) =>
  callDoc('lists_emails', { account, kind, tracking, search });
export const listsPage = (
  account: string,
  kind: string,
  tracking: unknown,
  search: string | null,
  offset: number,
  limit: number,
) => callDoc('lists_page', { account, kind, tracking, search, offset, limit });
/** `entry` carries the caller's own keys (such as `entries`); the list's keys win. */
export const listsAdd = (account: string, kind: string, tracking: unknown, entry: object) =>
  callDoc('lists_add', { ...entry, account, kind, tracking });
export const listsRemove = (account: string, kind: string, tracking: unknown, entries: unknown, confirm: boolean) =>
  callDoc('lists_remove', { account, kind, tracking, entries, confirm });
export const listsExport = (account: string, kind: string, tracking: unknown, path: string) =>
  callDoc('lists_export', { account, kind, tracking, path });
export const listsCheck = (account: string) => callDoc('lists_check', { account });
export const blocksRefresh = (account: string) => callDoc('blocks_refresh', { account });

// Application
export const optionsGet = () => callDoc('options_get');
/** A null password leaves the saved one unchanged. */
export const optionsSet = (options: unknown, proxyPassword: string | null = null) =>
  callDoc('options_set', { options, proxyPassword });
export const appInfo = () => callDoc('app_info');
export const networkDiagnose = (proxy: unknown, targets: unknown[], callbackPort: number = uiConfig.redirectPort) =>
  callDoc('network_diagnose', { proxy, targets, callbackPort });
export const legacyStatus = () => callDoc('legacy_status');
export const legacyNoticeDismiss = () => callDoc('legacy_notice_dismiss');
export const i18nSet = (locale: string) => callDoc('i18n_set', { locale });

// ---- app commands ----

export const signIn = () => appCommand('auth_login', { config: uiConfig });
export const cancelSignIn = () => appCommand('auth_cancel', {});
/** The saved session's profile, or null when none is stored. */
export const restoreSession = () => appCommand('auth_restore', { config: uiConfig });
export const signOut = () => appCommand('auth_logout', {});

/** The files handed to the application at launch (the core's list is emptied). */
export async function takeLaunchFiles(): Promise<string[]> {
  if (!shellPresent()) return [];
  const files = await appCommand('launch_take', {});
  return asList(files).filter((f): f is string => typeof f === 'string');
}

export function checkUpdate(): Promise<Reply> {
  if (!shellPresent()) return Promise.reject(uiText('Mises à jour : appli de bureau uniquement.'));
  return appCommand('update_check', {});
}

export const installUpdate = () => appCommand('update_install', {});

export function startRollback(): Promise<Reply> {
  if (!shellPresent()) return Promise.reject(uiText("Le retour à l'ancienne version n'existe que sous Windows."));
  return appCommand('rollback_start', {});
}

/** Opens the editor window on the start data of `editor_init`. */
export function openEditor(init: unknown, info: { fileName?: string | null } | null): Promise<Reply> {
  return appCommand('editor_open', {
    editorUrl: uiConfig.editorUrl.replace(/\/+$/, ''),
    init,
    title: uiText('Éditeur : {name} – Ruvarivedo', { name: info?.fileName ?? '' }),
  });
}

export async function focusEditor(): Promise<void> {
  try {
    await appCommand('editor_focus', {});
  } catch {
    // nothing to bring forward
  }
}

/** False when the editor window stays open (the user kept unsaved work). */
export async function closeEditor(confirm = false): Promise<boolean> {
  return (await appCommand('editor_close', { confirm })) === true;
}

// ---- events ----

/** Files handed to the running instance; the handler takes them with takeLaunchFiles. */
export function onLaunchFiles(handler: () => void): () => void {
  return listen('launch-files', () => handler());
}

export interface EditorMessage extends Obj {
  type: string;
}

export function onEditorMessage(handler: (message: EditorMessage) => void): () => void {
  return listen('editor-message', (payload) => {
    const m = asObject(payload);
    if (typeof m.type === 'string') handler(m as EditorMessage);
  });
}

// ---- file pickers ----

export type PathPrompt = (title: string, label: string) => Promise<string | null>;

const PROMPT_LABEL = 'Chemin complet du fichier (navigateur de développement) :';

// Until a dialog host is installed, a plain browser asks with its own prompt.
const browserPrompt: PathPrompt = async (title, label) => {
  try {
    if (typeof window.prompt !== 'function') return null;
    return window.prompt(`${uiText(title)}\n${uiText(label)}`, '') ?? null;
  } catch {
    return null;
  }
};

let pathPrompt: PathPrompt = browserPrompt;

/**
 * The text prompt that stands in for the file dialogs outside the application. It receives
 * the French title and label and translates them when it shows them.
 */
export function setPathPrompt(prompt: PathPrompt | null): void {
  pathPrompt = prompt ?? browserPrompt;
}

let campaignsFolderSource: () => string | null | undefined = () => '';

/** Where the campaigns folder option is read (empty: no folder). */
export function setCampaignsFolderSource(source: () => string | null | undefined): void {
  campaignsFolderSource = source;
}

function campaignsFolder(): string | null {
  const folder = campaignsFolderSource();
  return folder ? folder : null;
}

async function askPath(title: string): Promise<string | null> {
  const answer = await pathPrompt(title, PROMPT_LABEL);
  const path = typeof answer === 'string' ? answer.trim() : '';
  return path || null;
}

const filter = (name: string, extensions: string[]): FileFilter[] => [{ name: uiText(name), extensions }];

async function pickOne(title: string, filters: FileFilter[], defaultPath: string | null = null): Promise<string | null> {
  if (!shellPresent()) return askPath(title);
  const chosen = await dialogOpen({ multiple: false, directory: false, filters, defaultPath, title: uiText(title) });
  if (typeof chosen === 'string') return chosen;
  return Array.isArray(chosen) && typeof chosen[0] === 'string' ? chosen[0] : null;
}

async function pickSave(title: string, filters: FileFilter[], defaultPath: string | null): Promise<string | null> {
  if (!shellPresent()) return askPath(title);
  const chosen = await dialogSave({ defaultPath, filters, title: uiText(title) });
  return typeof chosen === 'string' ? chosen : null;
}

/** The folder, one separator (a backslash when the folder uses them) and the name. */
export function joinFolder(folder: string, name: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + sep + name;
}

const hasSeparator = (s: string) => s.includes('/') || s.includes('\\');

const CAMPAIGN_EXTENSIONS = ['ruvarivedo', 'emailing', 'edb', 'save'];

export function pickCampaignToOpen(): Promise<string | null> {
  return pickOne('Ouvrir une campagne', filter('Campagnes Ruvarivedo', CAMPAIGN_EXTENSIONS), campaignsFolder());
}

/** Start location: a bare name goes into the campaigns folder; a full path stays as it is. */
export function campaignSaveStart(suggested: string, folder: string | null = campaignsFolder()): string {
  return !hasSeparator(suggested) && folder ? joinFolder(folder, suggested) : suggested;
}

/**
 * The path to save the campaign under, its extension added; `replaces` says that the added
 * extension made it the name of an existing file, which the dialog did not ask about.
 */
export async function pickCampaignSavePath(suggested: string): Promise<SavedPath | null> {
  if (!shellPresent()) {
    const typed = await askPath('Enregistrer la campagne');
    if (typed === null) return null;
    return { path: typed.toLowerCase().endsWith('.ruvarivedo') ? typed : `${typed}.ruvarivedo`, replaces: false };
  }
  return dialogSaveWithExtension(
    {
      defaultPath: campaignSaveStart(suggested),
      filters: filter('Campagne Ruvarivedo', ['ruvarivedo']),
      title: uiText('Enregistrer la campagne'),
    },
    'ruvarivedo',
  );
}

export type ImportKind = 'csv' | 'excel' | 'campaign' | 'vcard';

const IMPORT_PICKERS: Record<ImportKind, { title: string; name: string; extensions: string[] }> = {
  csv: { title: 'Importer un fichier CSV', name: 'Fichiers CSV ou texte', extensions: ['csv', 'txt', 'tsv'] },
  excel: {
    title: 'Importer un classeur Excel',
    name: 'Classeurs Excel ou OpenDocument',
    extensions: ['xlsx', 'xlsm', 'xls', 'xlsb', 'ods'],
  },
  campaign: {
    title: "Contacts d'une autre campagne",
    name: 'Campagnes Ruvarivedo',
    extensions: ['ruvarivedo', 'emailing', 'edb'],
  },
  vcard: { title: 'Importer des fiches vCard', name: 'Fiches de contact vCard', extensions: ['vcf', 'vcard'] },
};

export function pickImportFile(kind: ImportKind): Promise<string | null> {
  const p = IMPORT_PICKERS[kind];
  return pickOne(p.title, filter(p.name, p.extensions));
}

export type ExportExtension = 'csv' | 'xlsx';

const EXPORT_FILTERS: Record<ExportExtension, string> = { csv: 'Fichier CSV', xlsx: 'Classeur Excel' };

/** The chosen export path, its extension added unless it already ends with it (in any case). */
export async function pickExportPath(ext: ExportExtension, baseName: string): Promise<string | null> {
  const name = `${baseName}.${ext}`;
  const folder = campaignsFolder();
  const chosen = await pickSave('Exporter la liste', filter(EXPORT_FILTERS[ext], [ext]), folder ? joinFolder(folder, name) : name);
  if (chosen === null) return null;
  return chosen.toLowerCase().endsWith(`.${ext}`) ? chosen : `${chosen}.${ext}`;
}

const ATTACHMENT_FILTER = () =>
  filter('PDF, images, texte, CSV', ['pdf', 'png', 'jpg', 'jpeg', 'gif', 'txt', 'csv']);

/** Several attachments; a single path becomes a list of one, anything else an empty list. */
export async function pickAttachments(): Promise<string[]> {
  if (!shellPresent()) {
    const path = await askPath('Joindre un fichier');
    return path === null ? [] : [path];
  }
  const chosen = await dialogOpen({
    multiple: true,
    directory: false,
    filters: ATTACHMENT_FILTER(),
    defaultPath: null,
    title: uiText('Joindre un fichier'),
  });
  if (typeof chosen === 'string') return [chosen];
  return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === 'string') : [];
}

export function pickOneAttachment(): Promise<string | null> {
  return pickOne('Choisir un des fichiers', ATTACHMENT_FILTER());
}

export function pickUploadFile(): Promise<string | null> {
  return pickOne('Déposer un fichier en ligne', []);
}
