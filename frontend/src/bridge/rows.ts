// The row sub-commands of the grid, and undo and redo.
import { callDoc, consentBy } from './channel';
import type { Field, Replace, RowIn, Target } from './generated';

export const rowAdd = () => callDoc('row_add');
export const rowUpdate = (id: number, field: Field, value: string) => callDoc('row_update', { id, field, value });
export const rowsInsert = (rows: RowIn[], source: string | null = null) => callDoc('rows_insert', { rows, source });
export const rowsDelete = (target: Target) => callDoc('rows_delete', { target });
export const rowsDuplicate = (target: Target) => callDoc('rows_duplicate', { target });
export const rowsHighlight = (target: Target, code: number | null) => callDoc('rows_highlight', { target, code });
export const rowsPurge = (stateName: string) => callDoc('rows_purge', { stateName });
export const rowsSetValue = (target: Target, column: number, value: string) =>
  callDoc('rows_set_value', { target, column, value });
export const rowsSetConsent = (target: Target, value: boolean | null) =>
  callDoc('rows_set_consent', { target, value, by: consentBy() });
export const rowsSetSent = (target: Target, sent: boolean) => callDoc('rows_set_sent', { target, sent });
export const rowsReplace = (target: Target, spec: Replace, apply: boolean) =>
  callDoc('rows_replace', { target, spec, apply });
export const rowsEmails = (target: Target, domains: boolean) => callDoc('rows_emails', { target, domains });
export const undo = () => callDoc('undo');
export const redo = () => callDoc('redo');
