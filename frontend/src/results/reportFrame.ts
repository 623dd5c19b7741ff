// The embedded tracking report: which addresses may be framed, the address framed, and the height
// messages the report posts to its parent.
import { uiConfig } from '../bridge';

export const REPORT_HEIGHT = 2600;
export const SLOW_REPORT_MS = 15_000;
export const HEIGHT_MESSAGE = 'trck-report:height';

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The origin of the report pages: set at build time with the service addresses, else the API's
 * own, which is where the local service serves them.
 */
export function reportOrigin(): string {
  const configured = (import.meta.env as Record<string, string | undefined>).VITE_REPORT_URL || uiConfig.apiUrl;
  try {
    return new URL(configured).origin;
  } catch {
    return '';
  }
}

/**
 * True for an https page of the report origin; plain http only for the local service on the
 * loopback address. Anything else the server might send is never framed.
 */
export function acceptReportAddress(address: string, origin: string = reportOrigin()): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (origin === '' || url.origin !== origin) return false;
  if (url.protocol === 'https:') return true;
  return url.protocol === 'http:' && LOOPBACK.has(url.hostname);
}

/** The report address with `embed=1`; an address that cannot be parsed is kept as it stands. */
export function embedAddress(address: string): string {
  try {
    const url = new URL(address);
    url.searchParams.set('embed', '1');
    return url.toString();
  } catch {
    return address;
  }
}

/** The origin of an address, or null when it has none. */
export function originOf(address: string): string | null {
  try {
    const o = new URL(address).origin;
    return o === 'null' ? null : o;
  } catch {
    return null;
  }
}

/**
 * The height asked by a message of the report, rounded up, or null when the message comes from
 * another origin or does not carry a positive finite number.
 */
export function reportHeight(origin: string, data: unknown, reportOrigin: string | null): number | null {
  if (reportOrigin === null || origin !== reportOrigin) return null;
  if (data === null || typeof data !== 'object') return null;
  const m = data as { type?: unknown; height?: unknown };
  if (m.type !== HEIGHT_MESSAGE) return null;
  if (typeof m.height !== 'number' || !Number.isFinite(m.height) || m.height <= 0) return null;
  return Math.ceil(m.height);
}
