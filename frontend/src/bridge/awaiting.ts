// Wrappers of sub-commands whose bodies have not landed in the core yet: the screens already
// call them, but nothing checks their keys. When the core registers one, its wrapper moves to the
// family file of its body (documents, view, rows, application ...) and uses the typed callDoc;
// a test fails while a registered name is still here.
import { callAwaited } from './channel';
import { settingSet } from './documents';

// Import
export const connectorSaved = (connector: string) => callAwaited('connector_saved', { connector });
export const edealPopulations = (url: string, token: string, save: boolean) =>
  callAwaited('edeal_populations', { url, token, save });
export const importStageEdeal = (url: string, token: string, populationId: unknown, populationName: string) =>
  callAwaited('import_stage_edeal', { url, token, populationId, populationName });
export const importStageAxonaut = (key: string, kinds: unknown, save: boolean) =>
  callAwaited('import_stage_axonaut', { key, kinds, save });
export const importStageWoocommerce = (site: string, key: string, secret: string, options: unknown, save: boolean) =>
  callAwaited('import_stage_woocommerce', { site, key, secret, options, save });
export const importStagePrestashop = (shop: string, key: string, options: unknown, save: boolean) =>
  callAwaited('import_stage_prestashop', { shop, key, options, save });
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

