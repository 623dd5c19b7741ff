// The export choices remembered between exports, in the web view's local storage.
import type { ExportEncoding, ExportFormat } from '../../bridge/generated';

export interface ExportSettings {
  format: ExportFormat;
  separator: string;
  encoding: ExportEncoding;
  consent: boolean;
  state: boolean;
  highlight: boolean;
  sent: boolean;
}

export const EXPORT_KEY = 'cor.export';

export const DEFAULT_EXPORT: ExportSettings = {
  format: 'csv',
  separator: ';',
  encoding: 'utf8Bom',
  consent: true,
  state: false,
  highlight: false,
  sent: false,
};

const SEPARATORS = [';', ',', '\t'];
const ENCODINGS: ExportEncoding[] = ['utf8Bom', 'utf8', 'windows1252'];

/** The stored settings merged over the defaults; a value of the wrong kind keeps its default. */
export function loadExportSettings(): ExportSettings {
  let stored: unknown = null;
  try {
    stored = JSON.parse(window.localStorage.getItem(EXPORT_KEY) ?? 'null');
  } catch {
    stored = null;
  }
  const out = { ...DEFAULT_EXPORT };
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return out;
  const s = stored as Record<string, unknown>;
  if (s.format === 'csv' || s.format === 'xlsx') out.format = s.format;
  if (typeof s.separator === 'string' && SEPARATORS.includes(s.separator)) out.separator = s.separator;
  if (ENCODINGS.includes(s.encoding as ExportEncoding)) out.encoding = s.encoding as ExportEncoding;
  for (const k of ['consent', 'state', 'highlight', 'sent'] as const) if (typeof s[k] === 'boolean') out[k] = s[k];
  return out;
}

export function saveExportSettings(settings: ExportSettings): void {
  try {
    window.localStorage.setItem(EXPORT_KEY, JSON.stringify(settings));
  } catch {
    // not remembered for the next export
  }
}
