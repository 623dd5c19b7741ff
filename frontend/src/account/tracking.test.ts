import { describe, expect, it } from 'vitest';
import { trackingErrors, trackingPreview, trackingRecord, trackingSettings, trackingStart, type TrackingForm } from './tracking';

const files = (patch: Partial<TrackingForm>): TrackingForm => ({ ...trackingStart({ TRCK_dns_mode: '0' }), ...patch });
const dns = (sub: string): TrackingForm => ({ ...trackingStart({ TRCK_dns_mode: '1' }), dnsSubdomain: sub });

describe('tracking settings', () => {
  it('starts from what the account holds', () => {
    expect(trackingStart({ TRCK_dns_mode: '1', TRCK_dns_subdomain: 'suivi' })).toMatchObject({
      mode: 'dns', dnsSubdomain: 'suivi', filesSubdomain: '', https: false, pathClick: '/c.php',
    });
    expect(trackingStart(null)).toMatchObject({ mode: 'files', dnsSubdomain: 'stats', https: true, pathOpen: '/o.php' });
    expect(trackingStart({ TRCK_https: 0, TRCK_path_click: '/t/c.php', TRCK_dns_subdomain: 'www' })).toMatchObject({
      https: false, pathClick: '/t/c.php', filesSubdomain: 'www',
    });
    expect(trackingStart({ TRCK_https: 2 }).https).toBe(true);
  });

  it.each([
    ['-stats', 1],
    ['a'.repeat(64), 1],
    ['a'.repeat(63), 0],
    ['st-4ts', 0],
    ['', 1],
    [' Stats ', 0],
  ])('checks the DNS sub-domain %j', (sub, count) => {
    expect(trackingErrors(dns(sub))).toHaveLength(count);
  });

  it('names the script whose path is refused', () => {
    expect(trackingErrors(files({ pathOpen: '/a..php', pathUnsub: 'd.php' }))).toEqual([
      'Le chemin du script des ouvertures doit commencer par « / » (ex : /o.php).',
      'Le chemin du script des désabonnements doit commencer par « / » (ex : /o.php).',
    ]);
    expect(trackingErrors(files({ filesSubdomain: 'w_w' }))).toHaveLength(1);
    expect(trackingErrors(files({ filesSubdomain: '' }))).toEqual([]);
  });

  it('previews the links and the record', () => {
    expect(trackingPreview(files({ filesSubdomain: '', https: false }), 'exemple.fr')).toBe('http://exemple.fr/c.php');
    expect(trackingPreview(dns('Stats'), 'exemple.fr')).toBe('https://stats.exemple.fr/…');
    expect(trackingRecord(dns('stats'), 'exemple.fr', 'go.example')).toBe('stats.exemple.fr. IN CNAME go.example.');
    expect(trackingSettings(dns(' Stats '))).toEqual({ method: 'dns', https: false, subdomain: 'stats' });
    expect(trackingSettings(files({ pathOpen: ' /o.php ' }))).toMatchObject({ method: 'files', path_open: '/o.php' });
  });
});
