// Imports into the open campaign: the preview of a source, the commit of its mapped columns, and
// the staging of an account list whose contacts the commit then reads; the list's link to its
// source and its update from there.
import { callDoc, consentBy } from './channel';
import type {
  AxonautKinds,
  CompetitorListsArgs,
  CompetitorStageArgs,
  ImportTarget,
  MysqlConnection,
  PrestashopImportOptions,
  Source,
  WoocommerceImportOptions,
} from './generated';

export const importPreview = (source: Source) => callDoc('import_preview', { source });
export const importCommit = (
  source: Source,
  mapping: ImportTarget[],
  consentDeclared: boolean,
  link: boolean,
  headers: string[] | null = null,
) => callDoc('import_commit', { source, mapping, consentDeclared, link, by: consentBy(), headers });
export const importStageList = (listId: number) => callDoc('import_stage_list', { listId });

// Outside services: the connection saved on this computer (secrets only as "has..." flags), the
// pick lists, and the stages. A secret sent blank is the saved one.
export const connectorSaved = (connector: string) => callDoc('connector_saved', { connector });
export const edealPopulations = (url: string, token: string, save: boolean) => callDoc('edeal_populations', { url, token, save });
export const importStageEdeal = (url: string, token: string, populationId: string, populationName: string) =>
  callDoc('import_stage_edeal', { url, token, populationId, populationName });
export const importStageWoocommerce = (site: string, key: string, secret: string, options: WoocommerceImportOptions, save: boolean) =>
  callDoc('import_stage_woocommerce', { site, key, secret, options, save });
export const importStagePrestashop = (shop: string, key: string, options: PrestashopImportOptions, save: boolean) =>
  callDoc('import_stage_prestashop', { shop, key, options, save });
export const importStageAxonaut = (key: string, kinds: AxonautKinds, save: boolean) => callDoc('import_stage_axonaut', { key, kinds, save });
export const helloassoOrganizations = (clientId: string, secret: string, save: boolean) =>
  callDoc('helloasso_organizations', { clientId, secret, save });
export const helloassoForms = (clientId: string, secret: string, org: string) => callDoc('helloasso_forms', { clientId, secret, org });
export const importStageHelloasso = (
  clientId: string,
  secret: string,
  org: string,
  formType: string,
  formSlug: string,
  formTitle: string,
) => callDoc('import_stage_helloasso', { clientId, secret, org, formType, formSlug, formTitle });
export const weezeventEvents = (apiKey: string, user: string, password: string, withClosed: boolean, save: boolean) =>
  callDoc('weezevent_events', { apiKey, user, password, withClosed, save });
export const importStageWeezevent = (apiKey: string, user: string, password: string, eventId: string, eventName: string) =>
  callDoc('import_stage_weezevent', { apiKey, user, password, eventId, eventName });
export const mysqlTables = (connection: MysqlConnection, save: boolean) => callDoc('mysql_tables', { connection, save });
export const importStageMysql = (connection: MysqlConnection, table: string | null, query: string | null) =>
  callDoc('import_stage_mysql', { connection, table, query });
/** The lists of an outside e-mailing service ("brevo", "mailjet", "sarbacane", "mailchimp"). */
export const competitorLists = (service: string, creds: CompetitorListsArgs['creds'], save: boolean) =>
  callDoc('competitor_lists', { service, creds, save });
export const importStageCompetitor = (
  service: string,
  creds: CompetitorStageArgs['creds'],
  listId: string,
  listName: string,
  all: boolean,
) => callDoc('import_stage_competitor', { service, creds, listId, listName, all });

export const sourceGet = () => callDoc('source_get');
/** A preview (apply false), then the update, with the [added, missing] counts the user saw. */
export const sourceSync = (
  apply: boolean,
  removeMissing: boolean | null = null,
  trust = false,
  expected: [number, number] | null = null,
) => callDoc('source_sync', { apply, removeMissing, trust, expected });
export const sourceUnlink = () => callDoc('source_unlink');
