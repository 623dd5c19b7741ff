import { describe, expect, it } from 'vitest';
import { acceptReportAddress, embedAddress, reportHeight } from './reportFrame';

describe('report addresses that may be framed', () => {
  const REPORT = 'https://report.rovure.example';
  it.each([
    ['an https page of the report host', 'https://report.rovure.example/r/abc?x=1', REPORT, true],
    ['plain http on the report host', 'http://report.rovure.example/r/abc', REPORT, false],
    ['another host', 'https://evil.example/r/abc', REPORT, false],
    ['a look-alike host', 'https://report.rovure.example.evil.example/r', REPORT, false],
    ['another port of the report host', 'https://report.rovure.example:8443/r', REPORT, false],
    ['a script address', 'javascript:alert(1)', REPORT, false],
    ['a data page', 'data:text/html,<p>x</p>', REPORT, false],
    ['an unreadable address', 'not an address', REPORT, false],
    ['the local service on the loopback address', 'http://127.0.0.1:47900/report/abc', 'http://127.0.0.1:47900', true],
    ['another loopback port', 'http://127.0.0.1:9999/report/abc', 'http://127.0.0.1:47900', false],
    ['no report origin known', 'https://report.rovure.example/r', '', false],
  ])('%s', (_name, address, origin, accepted) => {
    expect(acceptReportAddress(address, origin)).toBe(accepted);
  });
});

describe('the framed address', () => {
  it.each([
    ['https://r.example/r/abc', 'https://r.example/r/abc?embed=1'],
    ['https://r.example/r/abc?lng=fr&embed=0', 'https://r.example/r/abc?lng=fr&embed=1'],
    ['https://r.example/r/abc#top', 'https://r.example/r/abc?embed=1#top'],
    ['pas une adresse', 'pas une adresse'],
  ])('%s', (address, framed) => {
    expect(embedAddress(address)).toBe(framed);
  });
});

describe('height messages of the report', () => {
  const ORIGIN = 'https://r.example';
  it.each([
    ['a positive height, rounded up', ORIGIN, { type: 'trck-report:height', height: 812.2 }, 813],
    ['another origin', 'https://evil.example', { type: 'trck-report:height', height: 812 }, null],
    ['a height of 0', ORIGIN, { type: 'trck-report:height', height: 0 }, null],
    ['a negative height', ORIGIN, { type: 'trck-report:height', height: -40 }, null],
    ['a height as text', ORIGIN, { type: 'trck-report:height', height: '900' }, null],
    ['an endless height', ORIGIN, { type: 'trck-report:height', height: Infinity }, null],
    ['not a number', ORIGIN, { type: 'trck-report:height', height: NaN }, null],
    ['another message type', ORIGIN, { type: 'other', height: 900 }, null],
    ['a text message', ORIGIN, 'trck-report:height', null],
  ])('%s', (_name, origin, data, height) => {
    expect(reportHeight(origin, data, ORIGIN)).toBe(height);
  });

  it('ignores every message while no report is framed', () => {
    expect(reportHeight('null', { type: 'trck-report:height', height: 5 }, null)).toBeNull();
  });
});
