// The connector forms inside the wizard: the saved connection fills them without its
// secrets, a blank secret is sent blank (the core keeps the saved one), the pick list filters and
// stages, and a failure shows the core's text.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocInfo } from '../../bridge/generated';

const calls: { cmd: string; args: unknown[] }[] = [];
let saved: Record<string, unknown> = {};
let populations: unknown = [];
let organizations: unknown = [];
let helloForms: Record<string, unknown> = {};
let events: unknown = [];
let tables: unknown = [];
let serviceLists: unknown = [];
const preview = { headers: ['e-mail'], sample: [['a@x.fr']], totalRows: 1, mapping: [{ kind: 'email' }], header: true,
  delimiter: null, encoding: null, sheets: [], sheet: null, emailsOnly: false };
vi.mock('../../bridge', async (orig) => ({
  ...(await orig<typeof import('../../bridge')>()),
  connectorSaved: (connector: string) => Promise.resolve(saved[connector] ?? null),
  edealPopulations: (...args: unknown[]) => {
    calls.push({ cmd: 'edeal_populations', args });
    return populations instanceof Error ? Promise.reject(populations) : Promise.resolve(populations);
  },
  importStageEdeal: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_edeal', args });
    return Promise.resolve(preview);
  },
  helloassoOrganizations: (...args: unknown[]) => {
    calls.push({ cmd: 'helloasso_organizations', args });
    return organizations instanceof Error ? Promise.reject(organizations) : Promise.resolve(organizations);
  },
  helloassoForms: (...args: unknown[]) => {
    calls.push({ cmd: 'helloasso_forms', args });
    return Promise.resolve(helloForms[args[2] as string] ?? []);
  },
  importStageHelloasso: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_helloasso', args });
    return Promise.resolve(preview);
  },
  weezeventEvents: (...args: unknown[]) => {
    calls.push({ cmd: 'weezevent_events', args });
    return events instanceof Error ? Promise.reject(events) : Promise.resolve(events);
  },
  importStageWeezevent: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_weezevent', args });
    return Promise.resolve(preview);
  },
  importStageAxonaut: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_axonaut', args });
    return Promise.resolve(preview);
  },
  importStagePrestashop: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_prestashop', args });
    return Promise.resolve(preview);
  },
  importStageWoocommerce: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_woocommerce', args });
    return Promise.resolve(preview);
  },
  mysqlTables: (...args: unknown[]) => {
    calls.push({ cmd: 'mysql_tables', args });
    return tables instanceof Error ? Promise.reject(tables) : Promise.resolve(tables);
  },
  importStageMysql: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_mysql', args });
    return Promise.resolve(preview);
  },
  competitorLists: (...args: unknown[]) => {
    calls.push({ cmd: 'competitor_lists', args });
    return serviceLists instanceof Error ? Promise.reject(serviceLists) : Promise.resolve(serviceLists);
  },
  importStageCompetitor: (...args: unknown[]) => {
    calls.push({ cmd: 'import_stage_competitor', args });
    return Promise.resolve(preview);
  },
}));

import { ImportWizard } from '../ImportWizard';

const info = { counts: { total: 0 }, columns: [] } as unknown as DocInfo;
const open = (tile: string) => {
  render(<ImportWizard info={info} onDone={() => {}} onClose={() => {}} />);
  fireEvent.click(screen.getByTitle(tile));
};
const next = () => screen.getByRole('button', { name: /Suivant/ });

afterEach(cleanup);
beforeEach(() => {
  calls.length = 0;
  saved = {};
  populations = [];
  organizations = [];
  helloForms = {};
  events = [];
  tables = [];
  serviceLists = [];
});

describe('connector forms', () => {
  it('WooCommerce: a saved connection fills the form, its blank keys go as typed, and reads the customers', async () => {
    saved = { woocommerce: { site: 'https://b.fr', hasKey: true, hasSecret: true, billing: true, shipping: true, metaFilter: 'vip', metaKeep: false } };
    open('WooCommerce');
    await waitFor(() => expect(screen.getByLabelText('Adresse de votre site :')).toHaveProperty('value', 'https://b.fr'));
    // The saved options differ from the defaults: the more options are open, as saved.
    expect(screen.getByLabelText('Filtrer sur les métadonnées :', { selector: 'input' })).toHaveProperty('value', 'vip');
    expect(screen.getByLabelText("L'adresse de livraison")).toHaveProperty('checked', true);
    await waitFor(() => expect(next()).toHaveProperty('disabled', false));
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([{ cmd: 'import_stage_woocommerce', args: ['https://b.fr', '', '',
      { billing: true, shipping: true, metaFilter: 'vip', metaKeep: false }, true] }]);
  });

  it('WooCommerce: not ready until the site and both keys are given', async () => {
    open('WooCommerce');
    await screen.findByText("Plus d'options…");
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Adresse de votre site :'), { target: { value: 'b.fr' } });
    fireEvent.change(screen.getByLabelText('Clé client (consumer key) :'), { target: { value: 'ck_1' } });
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Clé secrète (consumer secret) :'), { target: { value: 'cs_1' } });
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls[0].args).toEqual(['b.fr', 'ck_1', 'cs_1', { billing: true, shipping: false, metaFilter: '', metaKeep: true }, false]);
  });

  it('PrestaShop: a saved advanced filter opens it; the options go with the stage', async () => {
    saved = { prestashop: { shop: 'https://m.fr', hasKey: true, newsletterOnly: false, optinOnly: true, advanced: 'filter[id_default_group]=[3]' } };
    open('Prestashop');
    await waitFor(() => expect(screen.getByLabelText('Filtre avancé :')).toHaveProperty('value', 'filter[id_default_group]=[3]'));
    fireEvent.click(screen.getByLabelText('Uniquement les inscrits à la newsletter'));
    await waitFor(() => expect(next()).toHaveProperty('disabled', false));
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([{ cmd: 'import_stage_prestashop', args: ['https://m.fr', '',
      { newsletterOnly: true, optinOnly: true, advanced: 'filter[id_default_group]=[3]' }, true] }]);
  });

  it('Axonaut: not ready without a kind of company; the kinds go with the stage', async () => {
    open('Axonaut');
    fireEvent.change(await screen.findByLabelText("Clé d'API :"), { target: { value: 'k1' } });
    fireEvent.click(screen.getByLabelText('Les clients'));
    fireEvent.click(screen.getByLabelText('Les prospects'));
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByLabelText('Les fournisseurs'));
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([{ cmd: 'import_stage_axonaut', args: ['k1', { customers: false, prospects: false, suppliers: true }, false] }]);
  });

  it('E-deal: connects, filters the populations, stages the chosen one; a failure shows its text', async () => {
    populations = new Error('E-deal refuse l’accès');
    open('E-deal');
    fireEvent.change(screen.getByLabelText("Adresse d'accès à l'API :"), { target: { value: 'https://crm.fr/api/' } });
    fireEvent.change(screen.getByLabelText('Jeton de sécurité :'), { target: { value: 'tok' } });
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    expect((await screen.findAllByRole('alert'))[0].textContent).toContain('E-deal refuse');
    populations = [{ id: 'P1', name: 'Abonnés' }, { id: 'P2', name: 'Prospects' }];
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    await screen.findByText('Population (2)');
    fireEvent.change(screen.getByPlaceholderText('Rechercher une population…'), { target: { value: ' PROS ' } });
    expect(screen.queryByText('Abonnés')).toBeNull();
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.doubleClick(screen.getByText('Prospects'));
    await screen.findByText('a@x.fr');
    expect(calls.slice(1)).toEqual([
      { cmd: 'edeal_populations', args: ['https://crm.fr/api/', 'tok', false] },
      { cmd: 'import_stage_edeal', args: ['https://crm.fr/api/', 'tok', 'P2', 'Prospects'] },
    ]);
  });

  it('HelloAsso: one organisation goes straight to its forms; types are translated; the chosen form is staged', async () => {
    saved = { helloasso: { clientId: 'cid', hasSecret: true } };
    organizations = [{ slug: 'asso', name: 'Asso' }];
    helloForms = { asso: [{ slug: 'gala', formType: 'Event', title: 'Gala' }, { slug: 'x', formType: 'Odd', title: '' }] };
    open('HelloAsso');
    await waitFor(() => expect(screen.getByLabelText('Identifiant client (client ID) :')).toHaveProperty('value', 'cid'));
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    await screen.findByText('Billetterie');
    expect(screen.getByText('Odd')).toBeTruthy();
    expect(screen.getByText('x')).toBeTruthy();
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByText('Gala'));
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([
      { cmd: 'helloasso_organizations', args: ['cid', '', true] },
      { cmd: 'helloasso_forms', args: ['cid', '', 'asso'] },
      { cmd: 'import_stage_helloasso', args: ['cid', '', 'asso', 'Event', 'gala', 'Gala'] },
    ]);
  });

  it('HelloAsso: several organisations are picked from the list; an empty one says so; a failure shows its text', async () => {
    organizations = new Error('Aucune organisation accessible avec ces identifiants HelloAsso.');
    open('HelloAsso');
    fireEvent.change(screen.getByLabelText('Identifiant client (client ID) :'), { target: { value: 'cid' } });
    expect(screen.getByRole('button', { name: /Connexion/ })).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Secret client :'), { target: { value: 'sec' } });
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    expect((await screen.findAllByRole('alert'))[0].textContent).toContain('Aucune organisation accessible');
    organizations = [{ slug: 'a', name: 'A' }, { slug: 'b', name: '' }];
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    const pick = await screen.findByLabelText('Organisation :');
    expect([...(pick as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(['(choisir)', 'A', 'b']);
    fireEvent.change(pick, { target: { value: 'b' } });
    await screen.findByText('Aucun formulaire pour cette organisation.');
    expect(calls.map((c) => c.cmd)).toEqual(['helloasso_organizations', 'helloasso_organizations', 'helloasso_forms']);
  });

  it('Weezevent: a password of spaces connects; finished events ask again at once; the chosen event is staged', async () => {
    events = new Error('Aucun événement en cours : cochez « Afficher aussi les événements terminés ».');
    open('Weezevent');
    fireEvent.change(screen.getByLabelText("Clé d'API :"), { target: { value: 'k' } });
    fireEvent.change(screen.getByLabelText('Utilisateur :'), { target: { value: 'u' } });
    expect(screen.getByRole('button', { name: /Connexion/ })).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Mot de passe :'), { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    expect((await screen.findAllByRole('alert'))[0].textContent).toContain('Aucun événement en cours');
    events = [{ id: '42', name: 'Gala', participants: '12', status: 'En vente', start: '2024-06-01' }];
    fireEvent.click(screen.getByLabelText('Afficher aussi les événements terminés'));
    await screen.findByText('Gala');
    expect(screen.getByText('01/06/2024')).toBeTruthy();
    fireEvent.doubleClick(screen.getByText('Gala'));
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([
      { cmd: 'weezevent_events', args: ['k', 'u', '  ', false, false] },
      { cmd: 'weezevent_events', args: ['k', 'u', '  ', true, false] },
      { cmd: 'import_stage_weezevent', args: ['k', 'u', '  ', '42', 'Gala'] },
    ]);
  });

  it('MySQL: a saved connection without a port shows 3306; the tables list, a changed password clears them', async () => {
    saved = { mysql: { host: 'db.fr', database: 'crm', user: 'lecteur', hasPassword: true, tls: true } };
    tables = [{ name: 'clients', kind: 'table' }, { name: 'actifs', kind: 'vue' }, { name: 'x', kind: 'SYSTEM VIEW' }];
    open('MySQL');
    await waitFor(() => expect(screen.getByLabelText('Serveur :')).toHaveProperty('value', 'db.fr'));
    const port = screen.getByTitle('Port') as HTMLInputElement;
    expect([port.value, port.placeholder]).toEqual(['', '3306']);
    expect(screen.getByLabelText('Connexion chiffrée (TLS)')).toHaveProperty('checked', true);
    expect(screen.getByLabelText('Mot de passe :')).toHaveProperty('placeholder', '(enregistrée : laissez vide pour la garder)');
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    await screen.findByText('Table (3)');
    expect(screen.getByText('vue')).toBeTruthy();
    expect(screen.getByText('SYSTEM VIEW')).toBeTruthy();
    fireEvent.click(screen.getByText('actifs'));
    await waitFor(() => expect(next()).toHaveProperty('disabled', false));
    fireEvent.change(screen.getByLabelText('Mot de passe :'), { target: { value: 'autre' } });
    expect(screen.queryByText('actifs')).toBeNull();
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    fireEvent.doubleClick(await screen.findByText('clients'));
    await screen.findByText('a@x.fr');
    const connection = { host: 'db.fr', port: null, database: 'crm', user: 'lecteur', password: '', tls: true };
    expect(calls).toEqual([
      { cmd: 'mysql_tables', args: [connection, true] },
      { cmd: 'mysql_tables', args: [{ ...connection, password: 'autre' }, true] },
      { cmd: 'import_stage_mysql', args: [{ ...connection, password: 'autre' }, 'clients', null] },
    ]);
  });

  it('MySQL: connects without a password, keeps only digits of the port, stages a typed query; errors keep their lines', async () => {
    tables = new Error('Impossible de se connecter au serveur MySQL.\nAccès refusé');
    open('MySQL');
    fireEvent.change(screen.getByLabelText('Serveur :'), { target: { value: 'db.fr' } });
    fireEvent.change(screen.getByTitle('Port'), { target: { value: '33a0 6' } });
    expect(screen.getByTitle('Port')).toHaveProperty('value', '3306');
    fireEvent.change(screen.getByLabelText('Base de données :'), { target: { value: 'crm' } });
    expect(screen.getByRole('button', { name: /Connexion/ })).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('Utilisateur :'), { target: { value: 'u' } });
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    const alert = (await screen.findAllByRole('alert'))[0];
    expect(alert.textContent).toBe('Impossible de se connecter au serveur MySQL.\nAccès refusé');
    expect(alert.className).toContain('conn-error');
    tables = [{ name: 'clients', kind: 'table' }];
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    fireEvent.click(await screen.findByLabelText("Utiliser une requête SQL plutôt qu'une table", { selector: 'input' }));
    expect(screen.queryByText('clients')).toBeNull();
    expect(next()).toHaveProperty('disabled', true);
    const query = screen.getByPlaceholderText('SELECT email, nom, prenom FROM clients WHERE actif = 1');
    fireEvent.change(query, { target: { value: '   ' } });
    expect(next()).toHaveProperty('disabled', true);
    fireEvent.change(query, { target: { value: 'SELECT email FROM clients' } });
    fireEvent.click(next());
    await screen.findByText('a@x.fr');
    expect(calls.at(-1)).toEqual({ cmd: 'import_stage_mysql',
      args: [{ host: 'db.fr', port: 3306, database: 'crm', user: 'u', password: '', tls: false }, null, 'SELECT email FROM clients'] });
  });

  it.each([
    { tile: 'Brevo', service: 'brevo', fields: [["Clé d'API :", 'xkeysib-1', 'password']], creds: { apiKey: 'xkeysib-1' }, head: 'Liste (2)' },
    { tile: 'Mailchimp', service: 'mailchimp', fields: [["Clé d'API :", 'k-us21', 'password']], creds: { apiKey: 'k-us21' }, head: 'Audience (2)' },
    { tile: 'Mailjet', service: 'mailjet', fields: [["Clé d'API :", 'pub', 'text'], ['Clé secrète :', 'priv', 'password']],
      creds: { apiKey: 'pub', secretKey: 'priv' }, head: 'Liste (2)' },
    { tile: 'Sarbacane', service: 'sarbacane', fields: [['Identifiant du compte :', 'acc', 'text'], ["Clé d'API :", 'k', 'password']],
      creds: { accountId: 'acc', apiKey: 'k' }, head: 'Liste (2)' },
  ])('$tile: every field is needed to connect; the lists show their counts; the chosen one is staged', async ({ tile, service, fields, creds, head }) => {
    serviceLists = [{ id: '7', name: 'Clients', count: 1234 }, { id: 'L8', name: '', count: null }];
    open(tile);
    await screen.findByText(new RegExp(`un contact désabonné chez ${tile} ne doit pas`));
    for (const [label, value, type] of fields) {
      expect(screen.getByRole('button', { name: /Connexion/ })).toHaveProperty('disabled', true);
      expect(screen.getByLabelText(label)).toHaveProperty('type', type);
      fireEvent.change(screen.getByLabelText(label), { target: { value } });
    }
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    await screen.findByText(head);
    expect(screen.getByText('L8')).toBeTruthy();
    expect(screen.getByText('–')).toBeTruthy();
    expect(screen.getByText(/^1.234$/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Importer aussi les désabonnés et les adresses en erreur (avec une colonne Statut)'));
    fireEvent.doubleClick(screen.getByText('Clients'));
    await screen.findByText('a@x.fr');
    expect(calls).toEqual([
      { cmd: 'competitor_lists', args: [service, creds, false] },
      { cmd: 'import_stage_competitor', args: [service, creds, '7', 'Clients', true] },
    ]);
  });

  it('Sarbacane: a saved connection fills the account and keeps its key blank; an empty account says so; a failure shows its text', async () => {
    saved = { sarbacane: { accountId: 'acc-1', hasApiKey: true } };
    serviceLists = new Error('Clé d’API Sarbacane refusée.');
    open('Sarbacane');
    await waitFor(() => expect(screen.getByLabelText('Identifiant du compte :')).toHaveProperty('value', 'acc-1'));
    expect(screen.getByLabelText('Enregistrer ces informations')).toHaveProperty('checked', true);
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    expect((await screen.findAllByRole('alert'))[0].textContent).toBe('Clé d’API Sarbacane refusée.');
    serviceLists = [];
    fireEvent.click(screen.getByRole('button', { name: /Connexion/ }));
    await screen.findByText('Aucune liste sur ce compte.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(next()).toHaveProperty('disabled', true);
    expect(calls.map((c) => c.args)).toEqual([
      ['sarbacane', { accountId: 'acc-1', apiKey: '' }, true],
      ['sarbacane', { accountId: 'acc-1', apiKey: '' }, true],
    ]);
  });
});
