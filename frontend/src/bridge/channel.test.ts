import { afterEach, describe, expect, it, vi } from 'vitest';

type Services = Record<string, unknown> | undefined;

async function configWith(services: Services) {
  vi.resetModules();
  if (services === undefined) delete (window as { __RUVARIVEDO_SERVICES__?: unknown }).__RUVARIVEDO_SERVICES__;
  else (window as { __RUVARIVEDO_SERVICES__?: unknown }).__RUVARIVEDO_SERVICES__ = services;
  return (await import('./channel')).uiConfig;
}

afterEach(() => {
  delete (window as { __RUVARIVEDO_SERVICES__?: unknown }).__RUVARIVEDO_SERVICES__;
});

describe('the service addresses of the page', () => {
  it('are the built-in ones when the application hands none', async () => {
    const built = await configWith(undefined);
    expect(built).toMatchObject({ clientId: 'ruvarivedo-desktop', redirectPort: 47821 });
    expect(built.apiUrl).toBe(`${built.issuerUrl}/api`);
  });

  it.each<[string, Services, Record<string, unknown>]>([
    ['every address and the sign-in port',
      { issuerUrl: 'http://127.0.0.1:41000', apiUrl: 'http://127.0.0.1:41000/api',
        editorUrl: 'http://127.0.0.1:41000/editor', redirectPort: 41001 },
      { issuerUrl: 'http://127.0.0.1:41000', apiUrl: 'http://127.0.0.1:41000/api',
        editorUrl: 'http://127.0.0.1:41000/editor', redirectPort: 41001, clientId: 'ruvarivedo-desktop' }],
    ['the addresses without a port: the page keeps its own',
      { issuerUrl: 'http://127.0.0.1:41000', apiUrl: 'http://127.0.0.1:41000/api', editorUrl: 'http://127.0.0.1:41000/editor' },
      { issuerUrl: 'http://127.0.0.1:41000', redirectPort: 47821 }],
    ['values of the wrong type are ignored', { issuerUrl: 7, redirectPort: '41001' }, { redirectPort: 47821 }],
  ])('follow what the application handed at start-up: %s', async (_, services, expected) => {
    const built = await configWith(undefined);
    const given = await configWith(services);
    expect(given).toMatchObject(expected);
    if (typeof services?.issuerUrl !== 'string') expect(given.issuerUrl).toBe(built.issuerUrl);
    expect(Object.isFrozen(given)).toBe(true);
  });
});

describe('what a failed call means', () => {
  it.each([
    ['a marked foreign source asks', { message: 'SOURCE_FOREIGN:le fichier /a.csv', kind: 'source-foreign' }, { kind: 'foreign-source', what: 'le fichier /a.csv' }],
    ['an empty description still asks', { message: 'SOURCE_FOREIGN:', kind: 'source-foreign' }, { kind: 'foreign-source', what: '' }],
    ['a text that only reads like one is shown', 'SOURCE_FOREIGN:le fichier /a.csv', { kind: 'message', text: 'SOURCE_FOREIGN:le fichier /a.csv' }],
    ['another kind is shown', { message: 'Refus', kind: 'other' }, { kind: 'message', text: 'Refus' }],
  ])('%s', async (_, e, expected) => {
    const { failureOf } = await import('./channel');
    expect(failureOf(e)).toEqual(expected);
  });
});
