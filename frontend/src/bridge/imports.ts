// Imports into the open campaign: the preview of a source, the commit of its mapped columns, and
// the staging of an account list whose contacts the commit then reads.
import { callDoc, consentBy } from './channel';
import type { ImportTarget, Source } from './generated';

export const importPreview = (source: Source) => callDoc('import_preview', { source });
export const importCommit = (
  source: Source,
  mapping: ImportTarget[],
  consentDeclared: boolean,
  link: boolean,
  headers: string[] | null = null,
) => callDoc('import_commit', { source, mapping, consentDeclared, link, by: consentBy(), headers });
export const importStageList = (listId: number) => callDoc('import_stage_list', { listId });
