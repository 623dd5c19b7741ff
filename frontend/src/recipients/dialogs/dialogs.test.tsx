import React from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, removeShell } from '../../test/fakeShell';
import { setCurrentLocale } from '../../text';
import { DialogHost } from '../../ui/dialogs';
import { NoticeView } from '../../ui/notice';
import { toolDialogs, type ToolContext } from '../tools';
import { BatchDialog } from './BatchDialog';
import { ColumnsDialog } from './ColumnsDialog';
import { DomainsDialog } from './DomainsDialog';
import { ExportDialog, exportBaseName } from './ExportDialog';
import { PREVIEW_DELAY_MS, ReplaceDialog } from './ReplaceDialog';
import { TypoDialog } from './TypoDialog';
import { defaultScope, scopeChoices, scopeTarget } from './ToolDialog';
import { pickLine, shownLines, type DomainStat } from './domainLines';
import { EXPORT_KEY, loadExportSettings } from './exportSettings';
import './index';
import { docInfo, toolContext } from '../../test/toolContext';
import { fullFinder } from '../finder';

// Rendering whole dialogs is slow on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  setCurrentLocale('fr');
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

function mount(Dialog: (p: { ctx: ToolContext }) => React.ReactNode, ctx: ToolContext) {
  return render(
    <>
      <Dialog ctx={ctx} />
      <DialogHost />
      <NoticeView />
    </>,
  );
}

const status = () => document.querySelector('.tool-status')!.textContent;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const docCalls = (shell: ReturnType<typeof installShell>, cmd: string) =>
  shell.invoke.mock.calls.filter((c) => c[0] === 'doc_call' && c[1].cmd === cmd).map((c) => c[1].args);

describe('row choice of the tool dialogs', () => {
  const selection = { target: { kind: 'ids' as const, ids: [4, 9] }, count: 2 };
  it.each([
    [{ selection: null, view: null }, ['all'], 'all', 'all'],
    [{ selection: null, view: 12 }, ['view', 'all'], 'view', 'view'],
    [{ selection, view: 12 }, ['selection', 'view', 'all'], 'selection', 'view'],
    [{ selection, view: null }, ['selection', 'all'], 'selection', 'all'],
  ])('%j offers %j, batch starts on %s, replace on %s', (s, choices, batch, replace) => {
    const scope = { total: 40, ...s };
    expect(scopeChoices(scope)).toEqual(choices);
    expect(defaultScope(scope, true)).toBe(batch);
    expect(defaultScope(scope, false)).toBe(replace);
  });

  it('gives each choice its target and count; a choice not offered means the whole list', () => {
    const scope = { selection, view: 12, total: 40 };
    expect(scopeTarget(scope, 'selection')).toEqual(selection);
    expect(scopeTarget(scope, 'view')).toEqual({ target: { kind: 'view' }, count: 12 });
    // the rows shown by the view of that stamp, refused by the core once the view moved
    expect(scopeTarget({ ...scope, viewGen: 7 }, 'view')).toEqual({ target: { kind: 'view', gen: 7 }, count: 12 });
    expect(scopeTarget({ selection: null, view: null, total: 40 }, 'view')).toEqual({ target: { kind: 'all' }, count: 40 });
  });

  it('registers the five dialogs of the step', () => {
    expect([...toolDialogs.keys()].sort()).toEqual(['batch', 'columns', 'domains', 'export', 'replace']);
  });
});

const LINES: DomainStat[] = [
  { domain: 'gmail.com', count: 30, ext: 'com', operator: 'Gmail', suggestion: null },
  { domain: 'orange.fr', count: 12, ext: 'fr', operator: 'Orange', suggestion: null },
  { domain: 'gmial.com', count: 3, ext: 'com', operator: null, suggestion: 'gmail.com' },
  { domain: 'exemple.fr', count: 2, ext: 'fr', operator: null, suggestion: null },
  { domain: '', count: 1, ext: '', operator: null, suggestion: null },
];

describe('domain lines', () => {
  const none = { search: '', onlyToCheck: false, dns: null };
  it('filters by domain or operator, and to the domains to check and those with a suggestion', () => {
    expect(shownLines(LINES, { ...none, search: ' ORANGE ' }, 'none').map((l) => l.domain)).toEqual(['orange.fr']);
    expect(shownLines(LINES, { ...none, search: 'mail' }, 'none').map((l) => l.domain)).toEqual(['gmail.com']);
    const dns = { 'gmail.com': 'ok', 'orange.fr': 'ok', 'exemple.fr': 'no_mail', 'gmial.com': 'unknown', '': 'unknown' } as const;
    expect(shownLines(LINES, { search: '', onlyToCheck: true, dns }, 'none').map((l) => l.domain)).toEqual([
      'gmial.com',
      'exemple.fr',
      '',
    ]);
  });

  it('groups by extension or operator ("~" last for none), then by decreasing count', () => {
    expect(shownLines(LINES, none, 'ext').map((l) => l.domain)).toEqual(['gmail.com', 'gmial.com', 'orange.fr', 'exemple.fr', '']);
    expect(shownLines(LINES, none, 'operator').map((l) => l.domain)).toEqual(['gmail.com', 'orange.fr', 'gmial.com', 'exemple.fr', '']);
  });

  it('selects by plain, Ctrl and Shift presses over the shown order', () => {
    const shown = shownLines(LINES, none, 'ext');
    let p = pickLine(shown, { selected: new Set(), anchor: null }, 1, { shift: false, toggle: false });
    expect([...p.selected]).toEqual(['gmial.com']);
    p = pickLine(shown, p, 3, { shift: true, toggle: false });
    expect([...p.selected]).toEqual(['gmial.com', 'orange.fr', 'exemple.fr']);
    p = pickLine(shown, p, 2, { shift: false, toggle: true });
    expect([...p.selected]).toEqual(['gmial.com', 'exemple.fr']);
    p = pickLine(shown, p, 0, { shift: false, toggle: false });
    expect([...p.selected]).toEqual(['gmail.com']);
  });
});

describe('domains dialog', () => {
  it('lists the counts, corrects a proposed typo and shows the recipients of a domain', async () => {
    const renamed = LINES.filter((l) => l.domain !== 'gmial.com').map((l) => (l.domain === 'gmail.com' ? { ...l, count: 33 } : l));
    const info = docInfo();
    const shell = installShell({
      domains_list: LINES,
      domains_rename: { info, domains: renamed, changed: 3 },
    });
    const ctx = toolContext({}, docInfo({ view: { ...info.view, finder: fullFinder({ text: 'x', states: ['ok'] }) } }));
    mount(DomainsDialog, ctx);
    expect(screen.getByText('Lecture…')).toBeTruthy();
    await screen.findByText('gmial.com');
    expect(screen.getByText('(adresse sans domaine)')).toBeTruthy();
    expect(screen.getByText('5 domaines ; double-cliquez sur un domaine pour afficher ses destinataires (Ctrl ou Maj pour en choisir plusieurs)')).toBeTruthy();

    fireEvent.mouseDown(screen.getByText('gmial.com'));
    expect(screen.getByText('5 domaines ; 1 sélectionné, 3 adresses')).toBeTruthy();
    fireEvent.click(button('Corriger en gmail.com'));
    await screen.findByText('3 adresses passées en @gmail.com.');
    expect(docCalls(shell, 'domains_rename')).toEqual([{ domains: ['gmial.com'], to: 'gmail.com' }]);
    expect(ctx.applyInfo).toHaveBeenCalledWith(info);
    expect(screen.queryByText('gmial.com')).toBeNull();

    fireEvent.doubleClick(screen.getByText('orange.fr'));
    expect(ctx.setFinder).toHaveBeenCalledWith(fullFinder({ text: 'x', states: ['ok'], domains: ['orange.fr'] }));
    expect(ctx.close).toHaveBeenCalled();
  });

  it('asks before deleting a domain without calling it final, and keeps the address-less line apart', async () => {
    const shell = installShell({ domains_list: LINES, domains_delete: { info: docInfo(), domains: LINES.slice(0, 4), removed: 1 } });
    mount(DomainsDialog, toolContext());
    fireEvent.mouseDown(await screen.findByText('(adresse sans domaine)'));
    fireEvent.click(button('Supprimer…'));
    const ask = (await screen.findByRole('alertdialog')).querySelector('.ask-text')!;
    expect(ask.textContent).toBe("Supprimer l'adresse du domaine « (vide) » ?");
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await screen.findByText('1 adresse supprimée.');
    expect(docCalls(shell, 'domains_delete')).toEqual([{ domains: [''] }]);
  });

  it('checks the domains by DNS under its busy label, then shows only those to check', async () => {
    let answer: (v: unknown) => void = () => {};
    installShell({
      domains_list: LINES,
      domains_check: () => new Promise((r) => (answer = r)),
    });
    mount(DomainsDialog, toolContext());
    await screen.findByText('gmail.com');
    fireEvent.click(button('Vérifier les domaines'));
    await screen.findByText('Vérification des domaines…');
    expect(button('Fermer').disabled).toBe(true);
    await act(async () => answer({ 'gmail.com': 'ok', 'orange.fr': 'ok', 'gmial.com': 'unknown', 'exemple.fr': 'error', '': 'unknown' }));
    await screen.findByText('3 domaines à vérifier : ils sont affichés seuls.');
    expect(screen.queryByText('orange.fr')).toBeNull();
    expect(screen.getAllByText('Domaine inexistant', { exact: false })).toHaveLength(2);
    expect(screen.getByText('Pas de réponse', { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Seulement les domaines à vérifier'));
    expect(screen.getByText('orange.fr')).toBeTruthy();
  });

  it('renames several domains through the prompt and refuses nothing itself', async () => {
    const shell = installShell({ domains_list: LINES, domains_rename: new Error("Le nom de domaine « x » n'est pas valide.") });
    mount(DomainsDialog, toolContext());
    fireEvent.mouseDown(await screen.findByText('orange.fr'));
    fireEvent.mouseDown(screen.getByText('exemple.fr'), { ctrlKey: true });
    fireEvent.click(button('Renommer…'));
    const input = (await screen.findByRole('dialog', { name: 'Renommer 2 domaines' })).querySelector('input')!;
    expect(input.value).toBe('orange.fr');
    fireEvent.change(input, { target: { value: 'x' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByText("Le nom de domaine « x » n'est pas valide.");
    expect(docCalls(shell, 'domains_rename')).toEqual([{ domains: ['orange.fr', 'exemple.fr'], to: 'x' }]);
  });
});

describe('typo dialog', () => {
  it('proposes every correction ticked, counts the ticked addresses and answers the chosen fixes', () => {
    const onFix = vi.fn();
    const lines = [LINES[2], { domain: 'hotmial.fr', count: 2, ext: 'fr', operator: null, suggestion: 'hotmail.fr' }];
    render(<TypoDialog lines={lines} onFix={onFix} onClose={() => {}} />);
    expect(screen.getByText('5 adresses semblent mal tapées')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Corriger (5)');
    const boxes = screen.getAllByRole('checkbox');
    fireEvent.click(boxes[0]);
    fireEvent.click(button('Corriger (2)'));
    expect(onFix).toHaveBeenCalledWith([{ from: 'hotmial.fr', to: 'hotmail.fr' }]);
    fireEvent.click(boxes[1]);
    expect(button('Corriger (0)').disabled).toBe(true);
  });
});

describe('export dialog', () => {
  it('reads stored choices over the defaults and ignores what is unreadable', () => {
    window.localStorage.setItem(EXPORT_KEY, '{not json');
    expect(loadExportSettings().separator).toBe(';');
    window.localStorage.setItem(EXPORT_KEY, JSON.stringify({ format: 'xlsx', separator: '\t', encoding: 'latin9', sent: true }));
    expect(loadExportSettings()).toEqual({
      format: 'xlsx',
      separator: '\t',
      encoding: 'utf8Bom',
      consent: true,
      state: false,
      highlight: false,
      sent: true,
    });
    expect([exportBaseName('Printemps.ruvarivedo'), exportBaseName('.ruvarivedo'), exportBaseName('a.b.c')]).toEqual([
      'Printemps',
      'destinataires',
      'a.b',
    ]);
  });

  it('writes the chosen rows to the file picked in the save dialog and remembers the choices', async () => {
    const shell = installShell(
      { export_rows: { rows: 2, path: '/home/u/Printemps.csv', replacedChars: 3 } },
      {},
      { dialog_save: '/home/u/Printemps' },
    );
    const ctx = toolContext(
      { selection: { target: { kind: 'ids', ids: [4, 9] }, count: 2 }, view: 12 },
      docInfo({ highlightLabels: { '2': 'VIP' } }),
    );
    mount(ExportDialog, ctx);
    expect((screen.getByLabelText('Lignes sélectionnées (2)') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByLabelText('Classeur Excel (.xlsx) : Excel, LibreOffice, Numbers'));
    expect((screen.getByLabelText('Séparateur') as HTMLSelectElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Fichier CSV : lisible par tous les tableurs et la plupart des logiciels'));
    fireEvent.change(screen.getByLabelText('Encodage'), { target: { value: 'windows1252' } });
    fireEvent.click(screen.getByLabelText('Couleur de surlignage'));
    fireEvent.click(button('Exporter…'));
    await screen.findByText(
      '2 destinataires exportés dans « Printemps.csv ». 3 caractères absents de Windows-1252 ont été remplacés par « ? ».',
    );
    expect(shell.shell.mock.calls[0][1]).toMatchObject({ defaultPath: 'Printemps.csv', filters: [{ extensions: ['csv'] }] });
    const [args] = docCalls(shell, 'export_rows');
    expect(args.target).toEqual({ kind: 'ids', ids: [4, 9] });
    expect(args.spec).toMatchObject({ path: '/home/u/Printemps.csv', format: 'csv', encoding: 'windows1252', highlight: true });
    expect(args.spec.highlightNames).toMatchObject({ '1': 'Bleu clair', '2': 'VIP', '10': 'Vert foncé' });
    expect(JSON.parse(window.localStorage.getItem(EXPORT_KEY)!)).toMatchObject({ encoding: 'windows1252', highlight: true });
    expect(ctx.close).toHaveBeenCalled();
  });

  it('keeps the dialog open with the core\'s text when the file cannot be written, and does nothing when cancelled', async () => {
    const refusal = "Impossible d'écrire « a.csv » : le fichier est peut-être ouvert dans un autre logiciel (Excel ?), ou le dossier est protégé.";
    let picked: string | null = null;
    const shell = installShell({ export_rows: new Error(refusal) }, {}, { dialog_save: () => picked });
    const ctx = toolContext();
    mount(ExportDialog, ctx);
    expect(screen.getAllByRole('radio', { name: /liste|Lignes/ }).map((r) => r.getAttribute('name'))).toEqual(['export-scope']);
    fireEvent.click(button('Exporter…'));
    await waitFor(() => expect(shell.shell).toHaveBeenCalledTimes(1));
    expect(docCalls(shell, 'export_rows')).toEqual([]);
    picked = '/tmp/a.csv';
    fireEvent.click(button('Exporter…'));
    await screen.findByText(refusal);
    expect(ctx.close).not.toHaveBeenCalled();
    expect(button('Exporter…').disabled).toBe(false);
  });
});

describe('find and replace', () => {
  it('counts what would change once typing pauses, replaces, and counts again', async () => {
    vi.useFakeTimers();
    let found = 4;
    const shell = installShell({
      rows_replace: (a: { apply: boolean }) => {
        if (!a.apply) return { report: { cells: found, rows: 3 } };
        found = 0;
        return { info: docInfo(), report: { cells: 5, rows: 3 } };
      },
    });
    const scope = { view: 12, selection: { target: { kind: 'ids' as const, ids: [1] }, count: 1 } };
    const applied = vi.fn();
    function Live() {
      const [info, setInfo] = React.useState(docInfo());
      const apply = (i: typeof info) => {
        applied(i);
        setInfo(i);
      };
      return <ReplaceDialog ctx={{ ...toolContext(scope, info), applyInfo: apply }} />;
    }
    render(
      <>
        <Live />
        <NoticeView />
      </>,
    );
    const find = screen.getByLabelText('Rechercher');
    expect(document.activeElement).toBe(find);
    fireEvent.change(find, { target: { value: 'Pa' } });
    fireEvent.change(find, { target: { value: 'Paris' } });
    expect(status()).toBe('…');
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(status()).toBe('4 cellules trouvées dans 3 lignes');
    const previews = docCalls(shell, 'rows_replace');
    expect(previews).toEqual([
      { target: { kind: 'view' }, spec: { field: null, find: 'Paris', replace: '', matchCase: false, wholeCell: false }, apply: false },
    ]);
    fireEvent.change(screen.getByLabelText('Dans le champ'), { target: { value: 'c2' } });
    fireEvent.change(screen.getByLabelText('Remplacer par'), { target: { value: 'Lyon' } });
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    fireEvent.keyDown(screen.getByLabelText('Remplacer par'), { key: 'Enter' });
    await act(async () => vi.advanceTimersByTime(0));
    expect(docCalls(shell, 'rows_replace').at(-1)).toMatchObject({ spec: { field: { kind: 'column', id: 2 }, replace: 'Lyon' }, apply: true });
    expect(screen.getByText('5 remplacements dans 3 lignes. Ctrl+Z pour annuler.')).toBeTruthy();
    expect(applied).toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(status()).toBe('Aucune cellule trouvée');
    expect(button('Remplacer tout').disabled).toBe(true);
  });

  it('counts empty cells with "Champ entier" and shows a refused preview in the footer', async () => {
    vi.useFakeTimers();
    installShell({ rows_replace: (a: { spec: { wholeCell: boolean } }) => (a.spec.wholeCell ? { report: { cells: 1, rows: 1 } } : new Error('Indiquez le texte à rechercher.')) });
    mount(ReplaceDialog, toolContext());
    expect(status()).toBe('');
    fireEvent.click(screen.getByLabelText('Champ entier (la cellule doit valoir exactement ce texte)'));
    expect(screen.getByLabelText('Rechercher').getAttribute('placeholder')).toBe('(vide : cellules vides)');
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(status()).toBe('1 cellule trouvée dans 1 ligne');
    fireEvent.click(screen.getByLabelText('Champ entier (la cellule doit valoir exactement ce texte)'));
    fireEvent.change(screen.getByLabelText('Rechercher'), { target: { value: 'x' } });
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(status()).toBe('Indiquez le texte à rechercher.');
  });
});

describe('batch update', () => {
  it('offers the column\'s frequent values, empties the field with an empty value and says so', async () => {
    const shell = installShell({
      column_values: (a: { column: number }) => (a.column === 1 ? ['Martin', 'Durand'] : ['Lyon']),
      rows_set_value: { info: docInfo(), changed: 40 },
    });
    const ctx = toolContext();
    const { container } = mount(BatchDialog, ctx);
    await waitFor(() => expect(container.querySelectorAll('datalist option').length).toBe(2));
    fireEvent.change(screen.getByLabelText('Champ à modifier'), { target: { value: '2' } });
    await waitFor(() => expect(container.querySelector('datalist option')?.getAttribute('value')).toBe('Lyon'));
    fireEvent.click(button('Appliquer'));
    await screen.findByText('40 lignes modifiées (« Ville » vidé). Ctrl+Z pour annuler.');
    expect(docCalls(shell, 'rows_set_value')).toEqual([{ target: { kind: 'all' }, column: 2, value: '' }]);
    expect(ctx.close).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Nouvelle valeur'), { target: { value: 'Nice' } });
    fireEvent.keyDown(screen.getByLabelText('Nouvelle valeur'), { key: 'Enter' });
    await screen.findByText('40 lignes modifiées (« Ville » = « Nice »). Ctrl+Z pour annuler.');
    expect(ctx.close).toHaveBeenCalled();
  });

  it('says there is nothing to change in a list without columns', () => {
    installShell();
    mount(BatchDialog, toolContext({}, docInfo({ columns: [] })));
    expect(screen.getByText(/^La liste n'a aucune colonne à modifier/)).toBeTruthy();
    expect(button('Appliquer et fermer').disabled).toBe(true);
  });
});

describe('columns dialog', () => {
  it('adds a column and selects it; a refused name stays in the name dialog with the core\'s text', async () => {
    const added = docInfo({ columns: [...docInfo().columns, { id: 7, label: 'Pays', mergeKey: 'pays', position: 2, width: null }] });
    const refusal = '« nom » désigne le même champ de fusion que la colonne « Nom » (majuscules, accents et ponctuation ne comptent pas).';
    const shell = installShell({ column_add: added, column_rename: new Error(refusal), columns_reorder: added });
    function Live() {
      const [info, setInfo] = React.useState(docInfo());
      return <ColumnsDialog ctx={{ ...toolContext({}, info), applyInfo: setInfo }} />;
    }
    render(<Live />);
    expect(button('Monter').disabled).toBe(true);
    fireEvent.click(button('Ajouter…'));
    const input = screen.getByRole('dialog', { name: 'Ajouter une colonne' }).querySelector('input')!;
    fireEvent.change(input, { target: { value: 'Pays' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Ajouter une colonne' })).toBeNull());
    expect(screen.getByRole('option', { selected: true }).textContent).toContain('Pays');
    expect(button('Monter').disabled).toBe(false);
    expect(button('Descendre').disabled).toBe(true);
    fireEvent.click(button('Monter'));
    await waitFor(() => expect(docCalls(shell, 'columns_reorder')).toEqual([{ order: [1, 7, 2] }]));

    fireEvent.doubleClick(screen.getByText('Ville'));
    const rename = screen.getByRole('dialog', { name: 'Renommer la colonne' }).querySelector('input')!;
    expect(rename.value).toBe('Ville');
    fireEvent.change(rename, { target: { value: 'nom' } });
    fireEvent.keyDown(rename, { key: 'Enter' });
    await screen.findByText(refusal);
    expect(screen.getByRole('dialog', { name: 'Renommer la colonne' })).toBeTruthy();
  });

  it('deletes the selected column after the warning and leaves no selection', async () => {
    const shell = installShell({ column_delete: docInfo({ columns: [docInfo().columns[1]] }) });
    const ctx = toolContext();
    mount(ColumnsDialog, ctx);
    fireEvent.click(button('Supprimer'));
    const ask = await screen.findByRole('alertdialog');
    expect(ask.textContent).toContain('Supprimer la colonne « Nom » et toutes ses valeurs ? Le champ {{Nom}} ne sera plus remplacé');
    fireEvent.click(screen.getAllByRole('button', { name: 'Supprimer' }).at(-1)!);
    await waitFor(() => expect(docCalls(shell, 'column_delete')).toEqual([{ id: 1 }]));
    await waitFor(() => expect(button('Renommer…').disabled).toBe(true));
  });
});
