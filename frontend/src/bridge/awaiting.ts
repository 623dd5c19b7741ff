// Wrappers of sub-commands whose bodies have not landed in the core yet: the screens already
// call them, but nothing checks their keys. When the core registers one, its wrapper moves to the
// family file of its body (documents, view, rows, application ...) and uses the typed callDoc;
// a test fails while a registered name is still here.
import { callAwaited } from './channel';
import { settingSet } from './documents';

// Campaign file
export const legacyImport = (path: string, newName: string | null) => callAwaited('legacy_import', { path, newName });

// Import
export const helloassoOrganizations = (clientId: string, secret: string, save: boolean) =>
  callAwaited('helloasso_organizations', { clientId, secret, save });
export const helloassoForms = (clientId: string, secret: string, org: string) =>
  callAwaited('helloasso_forms', { clientId, secret, org });
export const importStageHelloasso = (
  clientId: string,
  secret: string,
  org: string,
  formType: string,
  formSlug: string,
  formTitle: string,
) => callAwaited('import_stage_helloasso', { clientId, secret, org, formType, formSlug, formTitle });
export const competitorLists = (service: string, creds: unknown, save: boolean) =>
  callAwaited('competitor_lists', { service, creds, save });
export const importStageCompetitor = (service: string, creds: unknown, listId: string, listName: string, all: boolean) =>
  callAwaited('import_stage_competitor', { service, creds, listId, listName, all });
export const mysqlTables = (connection: unknown, save: boolean) => callAwaited('mysql_tables', { connection, save });
export const importStageMysql = (connection: unknown, table: string | null, query: string | null) =>
  callAwaited('import_stage_mysql', { connection, table, query });
export const weezeventEvents = (apiKey: string, user: string, password: string, withClosed: boolean, save: boolean) =>
  callAwaited('weezevent_events', { apiKey, user, password, withClosed, save });
export const importStageWeezevent = (
  apiKey: string,
  user: string,
  password: string,
  eventId: unknown,
  eventName: string,
) => callAwaited('import_stage_weezevent', { apiKey, user, password, eventId, eventName });


// Sending
export const batchesSet = (value: unknown) => settingSet('batches', value);

// Statistics over the account
export const apiStats360 = (months: number) => callAwaited('api_stats360', { months });
export const apiStats360Reactors = (campaignIds: unknown[]) => callAwaited('api_stats360_reactors', { campaignIds });
export const apiStats360Report = (campaignId: unknown) => callAwaited('api_stats360_report', { campaignId });
export const stats360Export = (path: string, what: string, ids: unknown[]) => callAwaited('stats360_export', { path, what, ids });
export const stats360Highlight = (code: number | null, reaction: string, reacted: boolean) =>
  callAwaited('stats360_highlight', { code, reaction, reacted });

// Application
export const legacyStatus = () => callAwaited('legacy_status');
export const legacyNoticeDismiss = () => callAwaited('legacy_notice_dismiss');
