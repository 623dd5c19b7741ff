// File sizes as the message step shows them.
import { formatNumber, uiText } from '../text';

/** From 1,048,576 bytes "{size} Mo" with at most one decimal; below, "{size} Ko" rounded up. */
export function sizeText(bytes: number): string {
  if (bytes >= 1048576) return uiText('{size} Mo', { size: formatNumber(bytes / 1048576, { maximumFractionDigits: 1 }) });
  return uiText('{size} Ko', { size: formatNumber(Math.ceil(bytes / 1024)) });
}

/** The last part of a path, after the last slash or backslash. */
export function lastPart(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
