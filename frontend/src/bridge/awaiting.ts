// Wrappers of sub-commands whose bodies have not landed in the core yet: the screens already
// call them, but nothing checks their keys. When the core registers one, its wrapper moves to the
// family file of its body (documents, view, rows, application ...) and uses the typed callDoc;
// a test fails while a registered name is still here.
import { settingSet } from './documents';

// Sending
export const batchesSet = (value: unknown) => settingSet('batches', value);

