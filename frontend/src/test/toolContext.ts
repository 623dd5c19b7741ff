// A tool context over a small document, for the dialogs' tests.
import { vi } from 'vitest';
import type { DocInfo } from '../bridge/generated';
import { someKeys } from './replies';
import type { ToolContext, ToolScope } from '../recipients/tools';

export function docInfo(change: Partial<DocInfo> = {}): DocInfo {
  return someKeys<DocInfo>({
    fileName: 'Printemps.ruvarivedo',
    dirty: false,
    columns: [
      { id: 1, label: 'Nom', mergeKey: 'nom', position: 0, width: null },
      { id: 2, label: 'Ville', mergeKey: 'ville', position: 1, width: null },
    ],
    counts: { total: 40, ok: 40, invalid: 0, duplicate: 0, unsubscribed: 0, bounced: 0, redlist: 0, filtered: 0 },
    viewLen: 40,
    view: { search: '', state: null, highlight: null, sortBy: null, sortAsc: true, finder: null },
    message: {} as DocInfo['message'],
    highlightLabels: {},
    trackingLocked: false,
    functions: [],
    dateFields: [],
    ...change,
  });
}

export function toolContext(scope: Partial<ToolScope> = {}, info: DocInfo = docInfo()) {
  const ctx = {
    info,
    scope: { selection: null, view: null, total: info.counts.total, ...scope },
    applyInfo: vi.fn(),
    setFinder: vi.fn(),
    rowIndex: 0,
    close: vi.fn(),
    open: vi.fn(),
    fix: vi.fn(),
    listsChanged: vi.fn(),
  } satisfies ToolContext;
  return ctx;
}
