// The tracking settings of a sending domain: their starting values from what the account holds,
// the checks made before saving, and the preview of the links and of the DNS record.
import { markText, uiText } from '../text';

export type TrackingMode = 'dns' | 'files';

export interface TrackingForm {
  mode: TrackingMode;
  dnsSubdomain: string;
  filesSubdomain: string;
  https: boolean;
  pathOpen: string;
  pathClick: string;
  pathUnsub: string;
}

const DEFAULT_PATHS = { open: '/o.php', click: '/c.php', unsub: '/d.php' };

/** The maker's tracking redirect host, for the record to create when the account names none. */
export const TRACKING_REDIRECT_HOST =
  (import.meta.env as Record<string, string | undefined>).VITE_TRACKING_REDIRECT_HOST || 'track.ruvarivedo.example';

const text = (v: unknown): string => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** Starting values from the domain's `Auth_detail.TRCK`. */
export function trackingStart(trck: Record<string, unknown> | null | undefined): TrackingForm {
  const t = trck ?? {};
  const dns = text(t.TRCK_dns_mode) === '1';
  const stored = text(t.TRCK_dns_subdomain);
  const https = t.TRCK_https;
  if (dns)
    return {
      mode: 'dns',
      dnsSubdomain: stored || 'stats',
      filesSubdomain: '',
      https: false,
      pathOpen: DEFAULT_PATHS.open,
      pathClick: DEFAULT_PATHS.click,
      pathUnsub: DEFAULT_PATHS.unsub,
    };
  return {
    mode: 'files',
    dnsSubdomain: 'stats',
    filesSubdomain: stored,
    https: https === undefined || https === null || https === true || (typeof https === 'number' && https !== 0),
    pathOpen: text(t.TRCK_path_open) || DEFAULT_PATHS.open,
    pathClick: text(t.TRCK_path_click) || DEFAULT_PATHS.click,
    pathUnsub: text(t.TRCK_path_unsub) || DEFAULT_PATHS.unsub,
  };
}

const LABEL = /^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/;
const PATH = /^\/[A-Za-z0-9._~/-]+$/;

/** Every refusal of the form, in order; none when it can be saved. */
export function trackingErrors(f: TrackingForm): string[] {
  const errors: string[] = [];
  if (f.mode === 'dns') {
    if (!LABEL.test(f.dnsSubdomain.trim().toLowerCase()))
      errors.push(uiText('Le sous-domaine est obligatoire : lettres, chiffres et tirets uniquement (ex : stats).'));
    return errors;
  }
  const sub = f.filesSubdomain.trim().toLowerCase();
  if (sub && !LABEL.test(sub))
    errors.push(uiText('Le sous-domaine ne peut contenir que des lettres, chiffres et tirets (ex : www).'));
  const paths: [string, string][] = [
    [f.pathOpen, markText('ouvertures')],
    [f.pathClick, markText('clics')],
    [f.pathUnsub, markText('désabonnements')],
  ];
  for (const [path, name] of paths) {
    const p = path.trim();
    if (!PATH.test(p) || p.includes('..'))
      errors.push(uiText('Le chemin du script des {name} doit commencer par « / » (ex : /o.php).', { name: uiText(name) }));
  }
  return errors;
}

/** What is sent to the API. */
export function trackingSettings(f: TrackingForm): Record<string, unknown> {
  if (f.mode === 'dns') return { method: 'dns', https: false, subdomain: f.dnsSubdomain.trim().toLowerCase() };
  return {
    method: 'files',
    https: f.https,
    subdomain: f.filesSubdomain.trim().toLowerCase(),
    path_open: f.pathOpen.trim(),
    path_click: f.pathClick.trim(),
    path_unsub: f.pathUnsub.trim(),
  };
}

/** The address the links will have, up to the click script (or "/…" in DNS mode). */
export function trackingPreview(f: TrackingForm, domain: string): string {
  const dns = f.mode === 'dns';
  const sub = (dns ? f.dnsSubdomain : f.filesSubdomain).trim().toLowerCase();
  const base = `${dns || f.https ? 'https' : 'http'}://${sub ? `${sub}.` : ''}${domain}`;
  return dns ? `${base}/…` : `${base}${f.pathClick.trim()}`;
}

/** The CNAME record to create in DNS mode. */
export function trackingRecord(f: TrackingForm, domain: string, redirect: string | null | undefined): string {
  const target = redirect || TRACKING_REDIRECT_HOST;
  return `${f.dnsSubdomain.trim().toLowerCase()}.${domain}. IN CNAME ${target}.`;
}
