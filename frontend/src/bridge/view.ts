// The grid's sub-commands: view, windows of rows, user columns and highlight names.
import { callDoc } from './channel';
import type { ViewSpec } from './generated';

export const viewSet = (spec: ViewSpec) => callDoc('view_set', { spec });
/** With `gen` (the `viewGen` of the view shown), a view that moved since is refused (`viewMoved`). */
export const viewRows = (offset: number, limit: number, gen?: number) => callDoc('view_rows', gen === undefined ? { offset, limit } : { offset, limit, gen });
export const viewIds = (offset: number, limit: number, gen?: number) => callDoc('view_ids', gen === undefined ? { offset, limit } : { offset, limit, gen });
/** The position of a recipient in the view, or null when the view does not show it. */
export const viewIndex = (id: number) => callDoc('view_index', { id });
export const columnAdd = (label: string) => callDoc('column_add', { label });
export const columnRename = (id: number, label: string) => callDoc('column_rename', { id, label });
export const columnDelete = (id: number) => callDoc('column_delete', { id });
export const columnsReorder = (order: number[]) => callDoc('columns_reorder', { order });
export const columnWidth = (id: number, width: number) => callDoc('column_width', { id, width });
export const columnValues = (column: number) => callDoc('column_values', { column });
export const highlightLabelSet = (code: number, label: string) => callDoc('highlight_label_set', { code, label });
