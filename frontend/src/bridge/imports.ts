// Imports into the open campaign: the preview of a source, the commit of its mapped columns, and
// the staging of an account list whose contacts the commit then reads; the list's link to its
// source and its update from there.
import { callDoc, consentBy } from './channel';
import type { ImportTarget, ListSource, Source } from './generated';

export const importPreview = (source: Source) => callDoc('import_preview', { source });
export const importCommit = (
  source: Source,
  mapping: ImportTarget[],
  consentDeclared: boolean,
  link: boolean,
  headers: string[] | null = null,
) => callDoc('import_commit', { source, mapping, consentDeclared, link, by: consentBy(), headers });
export const importStageList = (listId: number) => callDoc('import_stage_list', { listId });

export const sourceGet = () => callDoc('source_get') as Promise<ListSource | null>;
/** A preview (apply false), then the update, with the [added, missing] counts the user saw. */
export const sourceSync = (
  apply: boolean,
  removeMissing: boolean | null = null,
  trust = false,
  expected: [number, number] | null = null,
) => callDoc('source_sync', { apply, removeMissing, trust, expected });
export const sourceUnlink = () => callDoc('source_unlink');
