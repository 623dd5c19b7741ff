// Wrappers of sub-commands whose bodies have not landed in the core yet: the screens already
// call them, but nothing checks their keys. When the core registers one, its wrapper moves to the
// family file of its body (documents, view, rows, application ...) and uses the typed callDoc;
// a test fails while a registered name is still here.
import { callAwaited } from './channel';
import { settingSet } from './documents';

// Import
export const competitorLists = (service: string, creds: unknown, save: boolean) =>
  callAwaited('competitor_lists', { service, creds, save });
export const importStageCompetitor = (service: string, creds: unknown, listId: string, listName: string, all: boolean) =>
  callAwaited('import_stage_competitor', { service, creds, listId, listName, all });

// Sending
export const batchesSet = (value: unknown) => settingSet('batches', value);

