// The name of each highlight colour as the list shows it: the campaign's own label, else the
// colour's name.
import type { DocInfo } from '../../bridge/generated';
import { colourName } from '../states';

export function highlightName(info: Pick<DocInfo, 'highlightLabels'>, code: number): string {
  const own = info.highlightLabels?.[String(code)];
  return own ? own : colourName(code);
}

/** Codes 1 to 10 and their names. */
export function highlightNames(info: Pick<DocInfo, 'highlightLabels'>): Record<string, string> {
  const out: Record<string, string> = {};
  for (let code = 1; code <= 10; code += 1) out[String(code)] = highlightName(info, code);
  return out;
}
