// Wrappers of sub-commands whose bodies have not landed in the core yet: the screens already
// call them, but nothing checks their keys. When the core registers one, its wrapper moves to the
// family file of its body (documents, view, rows, application ...) and uses the typed callDoc;
// a test fails while a registered name is still here.
import { callAwaited } from './channel';
import { settingSet } from './documents';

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

