// The document sub-commands: create, open, save, close, recover, recent campaigns, anonymisation,
// the one generic setting.
import { callDoc } from './channel';

export const docNew = () => callDoc('doc_new');
/** Answers {recovery} instead of opening when a recovery copy of the file exists. */
export const docOpen = (path: string) => callDoc('doc_open', { path });
/** Opens the file even though a recovery copy of it exists. */
export const docOpenOlder = (path: string) => callDoc('doc_open_older', { path });
/** Saving in place never names a path; `replace` drops what another instance saved there since. */
export const docSave = (replace = false) =>
  replace ? callDoc('doc_save_replace', { path: null }) : callDoc('doc_save', { path: null });
/** What a save in place would drop of another instance's sendings, or null. */
export const docSaveConflict = () => callDoc('doc_save_conflict');
/** How many recipients reached by a real sending the campaign's file does not know of yet. */
export const docUnsavedSent = () => callDoc('doc_unsaved_sent');
/** The document moves to another file with its whole history (unlike save as, which starts a new campaign). */
export const docSaveElsewhere = (path: string) => callDoc('doc_save', { path });
export const docSaveAs = (path: string) => callDoc('doc_save_as', { path });
export const docClose = () => callDoc('doc_close');
export const docInfo = () => callDoc('doc_info');
export const workOrphans = () => callDoc('work_orphans');
export const workRecover = (id: string) => callDoc('work_recover', { id });
export const workDiscard = (id: string) => callDoc('work_discard', { id });
export const recentsList = (account: string) => callDoc('recents_list', { account });
export const recentsForget = (path: string) => callDoc('recents_forget', { path });
export const recentsSummary = (paths: string[]) => callDoc('recents_summary', { paths });
export const recentsClear = () => callDoc('recents_clear');
export const anonymizeCheck = () => callDoc('anonymize_check');
export const anonymizeRun = () => callDoc('anonymize_run');
export const settingSet = (key: string, value: unknown) => callDoc('setting_set', { key, value });
