// Step 1 of the workspace: the list of recipients of the open campaign, its toolbar and menus, the
// bar of active filters, the virtual grid and the search pane. Every change is a sub-command; the
// page shows what the returned document information says and keeps no rows of its own.
import {
  ChevronDown,
  Columns3,
  Copy,
  Download,
  Eraser,
  Eye,
  Filter,
  FunctionSquare,
  Globe,
  Highlighter,
  Plus,
  Redo2,
  Search,
  Send,
  SpellCheck,
  Trash2,
  Undo2,
  Upload,
  Users,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { columnWidth, errorText, redo, rowAdd, rowsDelete, rowsDuplicate, rowsHighlight, rowUpdate, undo, viewSet } from '../bridge';
import type { DocInfo, Field, Finder, Target, ViewSpec } from '../bridge/generated';
import { formatNumber, pluralText, uiText, uiTextIn } from '../text';
import { confirmDanger } from '../ui/dialogs';
import { cleanList, CLEAN_STATES } from './cleanList';
import { finderActive, finderToSend } from './finder';
import { addTestAddresses, markSent, nextConsent, setConsent, testAddressesAvailable, type MarkServices } from './marks';
import { PopupMenu, type MenuItem } from './PopupMenu';
import { RecipientsGrid, type FocusRequest, type GridCommand } from './RecipientsGrid';
import { NO_SELECTION, selectedCount, selectionTarget, selectOnly, type Selection } from './rows';
import { SearchPane } from './SearchPane';
import { HIGHLIGHT_CODES, highlightColour, highlightName as nameOf, STATES, stateLabel } from './states';
import { pageBanners, toolDialogs, type ToolContext, type ToolDialogKey, type ToolScope } from './tools';
import { startTypeAhead, stopTypeAhead } from './typeahead';
import './recipients.css';

export type AccountListKind = 'unsub' | 'bounce';

export interface RecipientsPageProps {
  info: DocInfo;
  version: number;
  applyInfo(info: DocInfo): void;
  notice(text: string, long?: boolean): void;
  /** Given only when the account's lists are reachable. */
  addToAccountList?: (kind: AccountListKind, add: boolean, domains: boolean, target: Target) => void;
  /** The shell's fix dispatcher ("typos" opens the typo correction, "invalid" shows the invalid addresses). */
  fix?: (key: string) => void;
  /** Checks the list against the account's lists again (after an import). */
  listsChanged?: () => void;
}

interface OpenMenu {
  items: MenuItem[];
  x: number;
  y: number;
}

const isMac = () => typeof navigator !== 'undefined' && /MAC/i.test(navigator.platform ?? '');

/** The view that a header click asks for: ascending, then descending, then unsorted. */
export function nextSort(view: ViewSpec, key: string): Partial<ViewSpec> {
  if (view.sortBy === key) return view.sortAsc !== false ? { sortAsc: false } : { sortBy: null, sortAsc: true };
  return { sortBy: key, sortAsc: true };
}

function fullView(v: ViewSpec | undefined): ViewSpec {
  return {
    search: v?.search ?? '',
    state: v?.state ?? null,
    highlight: v?.highlight ?? null,
    sortBy: v?.sortBy ?? null,
    sortAsc: v?.sortAsc ?? true,
    finder: v?.finder ?? null,
  };
}

export function RecipientsPage(props: RecipientsPageProps) {
  const { info, version } = props;
  const cb = useRef(props);
  cb.current = props;
  const infoRef = useRef(info);
  infoRef.current = info;
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [pane, setPane] = useState(() => finderActive(info.view?.finder));
  const [paneFocus, setPaneFocus] = useState(0);
  const [dialog, setDialog] = useState<ToolDialogKey | null>(null);
  const [focusRequest, setFocusRequest] = useState<FocusRequest | null>(null);
  const lastIndex = useRef<number | null>(null);

  const view = fullView(info.view);
  const total = info.counts?.total ?? 0;
  const viewLen = info.viewLen ?? 0;
  const count = selectedCount(selection, viewLen);
  const nothing = count === 0;
  const hlName = useCallback((code: number) => nameOf(code, infoRef.current.highlightLabels), []);

  const apply = (next: DocInfo) => cb.current.applyInfo(next);
  const notice = (text: string, long = false) => cb.current.notice(text, long);
  const fail = (e: unknown) => notice(errorText(e));
  const marks: MarkServices = { applyInfo: apply, notice };
  const has = (key: ToolDialogKey) => toolDialogs.has(key);
  const open = (key: ToolDialogKey) => has(key) && setDialog(key);

  // ---- actions

  const addRow = async () => {
    startTypeAhead();
    try {
      const r = await rowAdd();
      apply(r.info);
      const ids: number[] = Array.isArray(r.ids) ? r.ids.map(Number) : [];
      setSelection(selectOnly(ids));
      if (r.index === null || r.index === undefined || ids.length === 0) stopTypeAhead();
      else setFocusRequest({ index: Number(r.index), id: ids[0], edit: true, nonce: Date.now() });
    } catch (e) {
      stopTypeAhead();
      fail(e);
    }
  };

  const deleteSelection = async () => {
    if (nothing) return;
    const n = count;
    if (n > 1) {
      const ok = await confirmDanger(
        uiText('Supprimer des destinataires'),
        uiText('Supprimer {n} destinataires de la liste ? Annuler (Ctrl+Z) les remet dans la liste.', { n: formatNumber(n) }),
        uiText('Supprimer'),
      );
      if (!ok) return;
    }
    try {
      apply(await rowsDelete(selectionTarget(selection)));
      notice(pluralText(n, '{n} destinataire supprimé.', '{n} destinataires supprimés.'));
      setSelection(NO_SELECTION);
    } catch (e) {
      fail(e);
    }
  };

  const duplicate = async () => {
    if (nothing) return;
    try {
      const r = await rowsDuplicate(selectionTarget(selection));
      apply(r.info);
      const ids: number[] = Array.isArray(r.ids) ? r.ids.map(Number) : [];
      setSelection(selectOnly(ids));
      if (r.index !== null && r.index !== undefined && ids.length > 0) {
        setFocusRequest({ index: Number(r.index), id: ids[0], edit: false, nonce: Date.now() });
      }
      notice(pluralText(ids.length, '{n} destinataire dupliqué en fin de liste.', '{n} destinataires dupliqués en fin de liste.'));
    } catch (e) {
      fail(e);
    }
  };

  const highlight = async (code: number | null) => {
    if (nothing) return;
    try {
      apply(await rowsHighlight(selectionTarget(selection), code));
    } catch (e) {
      fail(e);
    }
  };

  const selectAll = () => setSelection({ all: true, ids: new Set() });

  const changeView = async (change: Partial<ViewSpec>) => {
    setSelection(NO_SELECTION);
    try {
      apply(await viewSet({ ...fullView(infoRef.current.view), ...change }));
    } catch (e) {
      fail(e);
    }
  };

  // Finder changes: one view_set in flight, and only the latest waiting finder sent after it.
  const finderFlight = useRef<{ busy: boolean; waiting: { finder: Finder | null } | null }>({ busy: false, waiting: null });
  const setFinder = useCallback((finder: Finder | null) => {
    setSelection(NO_SELECTION);
    const q = finderFlight.current;
    q.waiting = { finder };
    if (q.busy) return;
    const pump = async () => {
      while (q.waiting) {
        const next = q.waiting.finder;
        q.waiting = null;
        q.busy = true;
        try {
          cb.current.applyInfo(await viewSet({ ...fullView(infoRef.current.view), search: '', finder: finderToSend(next) }));
        } catch (e) {
          cb.current.notice(errorText(e));
        }
        q.busy = false;
      }
    };
    void pump();
  }, []);

  const undoRedo = async (which: 'undo' | 'redo') => {
    try {
      const r = await (which === 'undo' ? undo() : redo());
      if (!r || !r.label) return;
      setSelection(NO_SELECTION);
      apply(r.info);
      const label = uiText(String(r.label));
      notice(which === 'undo' ? uiText('Annulé : {label}.', { label }) : uiText('Rétabli : {label}.', { label }));
    } catch (e) {
      fail(e);
    }
  };

  const edit = async (id: number, field: Field, value: string) => {
    apply(await rowUpdate(id, field, value));
  };

  const width = async (id: number, w: number) => {
    try {
      apply(await columnWidth(id, w));
    } catch (e) {
      fail(e);
    }
  };

  const openPane = () => {
    setPane(true);
    setPaneFocus((n) => n + 1);
  };

  const openPreview = () => open('preview');

  const clean = async (state: string) => {
    if (await cleanList(state, infoRef.current, marks)) setSelection(NO_SELECTION);
  };

  const accountList = (kind: AccountListKind, add: boolean, domains: boolean) => () =>
    cb.current.addToAccountList?.(kind, add, domains, selectionTarget(selection));

  // ---- shortcuts of the page

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.backdrop')) return;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      const el = document.activeElement as HTMLElement | null;
      const typing = !!el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName));
      if (mod && k === 'f') openPane();
      else if (mod && k === 'i') open('import');
      else if (mod && k === 'p') openPreview();
      else if (mod && !e.shiftKey && k === 'z' && !typing) void undoRedo('undo');
      else if (mod && ((e.shiftKey && k === 'z') || k === 'y') && !typing) void undoRedo('redo');
      else if (e.key === 'F2' && (infoRef.current.counts?.total ?? 0) === 0) void addRow();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // ---- menus

  const undoShortcut = isMac() ? '⌘Z' : 'Ctrl+Z';
  const redoShortcut = isMac() ? '⇧⌘Z' : 'Ctrl+Y';
  const addItem: MenuItem = { label: uiText('Ajouter un destinataire'), icon: <Plus size={14} />, iconClass: 'ico-ok', shortcut: 'F2', onClick: () => void addRow() };
  const deleteItem: MenuItem = {
    label: uiText('Supprimer la sélection'),
    icon: <Trash2 size={14} />,
    iconClass: 'ico-ko',
    shortcut: uiText('Suppr.'),
    disabled: nothing,
    onClick: () => void deleteSelection(),
  };
  const duplicateItem: MenuItem = { label: uiText('Dupliquer le destinataire'), icon: <Copy size={14} />, shortcut: 'F4', disabled: nothing, onClick: () => void duplicate() };
  const undoItem = (line: boolean): MenuItem => ({
    label: info.undo ? uiText('Annuler {action}', { action: info.undo }) : uiTextIn('défaire', 'Annuler'),
    icon: <Undo2 size={14} />,
    shortcut: undoShortcut,
    disabled: !info.undo,
    separatorBefore: line,
    onClick: () => void undoRedo('undo'),
  });
  const redoItem: MenuItem = {
    label: info.redo ? uiText('Rétablir {action}', { action: info.redo }) : uiText('Rétablir'),
    icon: <Redo2 size={14} />,
    shortcut: redoShortcut,
    disabled: !info.redo,
    onClick: () => void undoRedo('redo'),
  };
  const highlightItems = (): MenuItem[] => [
    ...HIGHLIGHT_CODES.map((c) => ({ label: hlName(c), swatch: highlightColour(c), disabled: nothing, onClick: () => void highlight(c) })),
    { label: uiText('Effacer le surlignage'), icon: <Eraser size={14} />, separatorBefore: true, disabled: nothing, onClick: () => void highlight(null) },
  ];
  const consentItems = (): MenuItem[] => [
    { label: uiText('Oui (consentement recueilli)…'), icon: <Eye size={14} />, iconClass: 'ico-ok', disabled: nothing, onClick: () => void setConsent(marks, selectionTarget(selection), count, true) },
    { label: uiText('Non (pas de suivi des ouvertures)'), disabled: nothing, onClick: () => void setConsent(marks, selectionTarget(selection), count, false) },
    { label: uiText('Inconnu'), disabled: nothing, onClick: () => void setConsent(marks, selectionTarget(selection), count, null) },
  ];
  const showOnlyItems = (): MenuItem[] => [
    ...STATES.map((s) => ({
      label: `${stateLabel(s.key)} (${formatNumber(Number((info.counts as unknown as Record<string, number>)?.[s.key] ?? 0))})`,
      onClick: () => void changeView({ state: s.key }),
    })),
    ...HIGHLIGHT_CODES.map((c, i) => ({
      label: uiText('Surlignées : {name}', { name: hlName(c) }),
      swatch: highlightColour(c),
      separatorBefore: i === 0,
      onClick: () => void changeView({ highlight: c }),
    })),
  ];
  const noColumn = (info.columns?.length ?? 0) === 0;
  const listItems = (kind: AccountListKind): MenuItem[] => {
    const off = nothing || !props.addToAccountList;
    const unsub = kind === 'unsub';
    return [
      { label: uiText(unsub ? 'Ajouter la sélection aux désabonnés…' : 'Ajouter la sélection aux NPAI…'), disabled: off, onClick: accountList(kind, true, false) },
      { label: uiText(unsub ? 'Retirer la sélection des désabonnés…' : 'Retirer la sélection des NPAI…'), disabled: off, onClick: accountList(kind, false, false) },
      { label: uiText(unsub ? 'Ajouter le domaine aux désabonnés…' : 'Ajouter le domaine aux NPAI…'), disabled: off, separatorBefore: true, onClick: accountList(kind, true, true) },
      { label: uiText(unsub ? 'Retirer le domaine des désabonnés…' : 'Retirer le domaine des NPAI…'), disabled: off, onClick: accountList(kind, false, true) },
    ];
  };
  const markItems = (): MenuItem[] => [
    { label: uiText('Comme envoyé'), icon: <Send size={14} />, iconClass: 'ico-ok', disabled: nothing, onClick: () => void markSent(marks, selectionTarget(selection), count, true) },
    { label: uiText('Comme non envoyé'), disabled: nothing, onClick: () => void markSent(marks, selectionTarget(selection), count, false) },
    {
      label: uiText('Comme destinataire de test'),
      separatorBefore: true,
      disabled: nothing || !testAddressesAvailable(),
      onClick: () => void addTestAddresses(marks, selectionTarget(selection)),
    },
  ];

  const recipientsMenu = (): MenuItem[] => [
    addItem,
    deleteItem,
    duplicateItem,
    undoItem(true),
    redoItem,
    { label: uiText('Sélectionner tout'), separatorBefore: true, shortcut: 'Ctrl+A', onClick: selectAll },
  ];
  const toolsMenu = (): MenuItem[] => [
    { label: uiText('Mise à jour groupée…'), disabled: noColumn || !has('batch'), onClick: () => open('batch') },
    { label: uiText('Rechercher / remplacer…'), disabled: !has('replace'), onClick: () => open('replace') },
    { label: uiText('Exporter la liste…'), icon: <Download size={14} />, disabled: !has('export') || total === 0, onClick: () => open('export') },
    { label: uiText('Domaines…'), icon: <Globe size={14} />, separatorBefore: true, disabled: !has('domains'), onClick: () => open('domains') },
  ];
  const cleanMenu = (): MenuItem[] => [
    ...CLEAN_STATES.filter((s) => s.key !== 'filtered' || (info.counts?.filtered ?? 0) > 0).map((s) => ({
      label: uiText(s.label, { n: formatNumber(Number((info.counts as unknown as Record<string, number>)?.[s.key] ?? 0)) }),
      icon: <Trash2 size={14} />,
      iconClass: 'ico-ko',
      onClick: () => void clean(s.key),
    })),
    {
      label: uiText('Corriger les adresses mal tapées…'),
      icon: <SpellCheck size={14} />,
      separatorBefore: true,
      disabled: !props.fix,
      onClick: () => props.fix?.('typos'),
    },
    { label: uiText('Afficher uniquement…'), icon: <Filter size={14} />, separatorBefore: true, submenu: showOnlyItems() },
  ];
  const rowMenu = (): MenuItem[] => [
    addItem,
    deleteItem,
    duplicateItem,
    undoItem(true),
    redoItem,
    { label: uiText('Importer un fichier…'), icon: <Upload size={14} />, iconClass: 'ico-ok', shortcut: 'Ctrl+I', separatorBefore: true, disabled: !has('import'), onClick: () => open('import') },
    { label: uiText('Surligner…'), icon: <Highlighter size={14} />, separatorBefore: true, submenu: highlightItems() },
    { label: uiText('Consentement au suivi…'), icon: <Eye size={14} />, submenu: consentItems() },
    { label: uiText('Rechercher…'), icon: <Search size={14} />, shortcut: 'Ctrl+F', separatorBefore: true, onClick: openPane },
    { label: uiText('Aperçu du message pour ce destinataire…'), shortcut: 'Ctrl+P', separatorBefore: true, disabled: !has('preview'), onClick: openPreview },
    { label: uiText('Désabonnés…'), separatorBefore: true, submenu: listItems('unsub') },
    { label: uiText('NPAI…'), submenu: listItems('bounce') },
    { label: uiText('Marquer…'), separatorBefore: true, submenu: markItems() },
    { label: uiText('Mise à jour groupée…'), separatorBefore: true, disabled: nothing || noColumn || !has('batch'), onClick: () => open('batch') },
    {
      label: uiText('Sélectionner…'),
      separatorBefore: true,
      onClick: () => {
        openPane();
        notice(uiText('Choisissez les critères, puis « Sélectionner » en bas du volet.'));
      },
    },
    { label: uiText('Sélectionner tout'), shortcut: 'Ctrl+A', onClick: selectAll },
  ];
  const emptyMenu = (): MenuItem[] => [
    addItem,
    undoItem(true),
    redoItem,
    { label: uiText('Importer un fichier…'), icon: <Upload size={14} />, iconClass: 'ico-ok', shortcut: 'Ctrl+I', separatorBefore: true, disabled: !has('import'), onClick: () => open('import') },
    { label: uiText('Rechercher…'), icon: <Search size={14} />, shortcut: 'Ctrl+F', separatorBefore: true, onClick: openPane },
    { label: uiText('Sélectionner tout'), shortcut: 'Ctrl+A', separatorBefore: true, disabled: viewLen === 0, onClick: selectAll },
  ];

  const dropDown = (button: HTMLElement, items: MenuItem[]) => {
    const r = button.getBoundingClientRect();
    setMenu({ items, x: r.left, y: r.bottom + 2 });
  };

  // ---- the tool dialogs

  const scope: ToolScope = {
    selection: nothing ? null : { target: selectionTarget(selection), count },
    view: view.search !== '' || view.state || view.highlight || finderActive(view.finder) ? viewLen : null,
    total,
  };
  const toolContext = (key: ToolDialogKey): ToolContext => ({
    info,
    scope,
    applyInfo: apply,
    setFinder: (f) => {
      if (finderActive(f)) openPane();
      setFinder(f);
    },
    rowIndex: lastIndex.current ?? 0,
    close: () => setDialog((d) => (d === key ? null : d)),
    open: (next) => setDialog(next),
    fix: (fixKey) => cb.current.fix?.(fixKey),
    listsChanged: () => cb.current.listsChanged?.(),
  });
  const dialogView = dialog ? toolDialogs.get(dialog)?.(toolContext(dialog)) : null;

  // ---- layout

  const tbButton = (label: string, icon: ReactNode, onClick: (el: HTMLElement) => void, opts: { disabled?: boolean; title?: string; pressed?: boolean; arrow?: boolean; show?: string } = {}) => (
    <button
      type="button"
      className={`tb-btn${opts.pressed ? ' pressed' : ''}`}
      disabled={opts.disabled}
      title={opts.title}
      aria-pressed={opts.pressed}
      data-show={opts.show}
      onClick={(e) => onClick(e.currentTarget)}
    >
      {icon}
      <span>{label}</span>
      {opts.arrow && <ChevronDown size={13} className="tb-arrow" />}
    </button>
  );

  const functionsCount = info.functions?.length ?? 0;
  const filterBar = finderActive(view.finder) || view.search !== '' || view.state || view.highlight;
  const banner = pageBanners.listSource ? pageBanners.listSource({ info, applyInfo: apply, open }) : null;

  return (
    <div className="recipients-page">
      <div className="rp-toolbar" role="toolbar">
        {tbButton(uiText('Importer…'), <Upload size={15} className="ico-ok" />, () => open('import'), { disabled: !has('import'), show: 'import' })}
        {tbButton(uiText('Exporter…'), <Download size={15} />, () => open('export'), { disabled: total === 0 || !has('export') })}
        <span className="tb-sep" />
        <button
          type="button"
          className="tb-btn icon"
          aria-label={uiTextIn('défaire', 'Annuler')}
          title={info.undo ? uiText('Annuler {action} ({shortcut})', { action: info.undo, shortcut: undoShortcut }) : uiText('Rien à annuler')}
          disabled={!info.undo}
          onClick={() => void undoRedo('undo')}
        >
          <Undo2 size={15} />
        </button>
        <button
          type="button"
          className="tb-btn icon"
          aria-label={uiText('Rétablir')}
          title={info.redo ? uiText('Rétablir {action} ({shortcut})', { action: info.redo, shortcut: redoShortcut }) : uiText('Rien à rétablir')}
          disabled={!info.redo}
          onClick={() => void undoRedo('redo')}
        >
          <Redo2 size={15} />
        </button>
        <span className="tb-sep" />
        {tbButton(uiText('Colonnes'), <Columns3 size={15} />, () => open('columns'), { disabled: !has('columns') })}
        {tbButton(
          functionsCount > 0 ? `${uiText('Fonctions')} (${formatNumber(functionsCount)})` : uiText('Fonctions'),
          <FunctionSquare size={15} />,
          () => open('functions'),
          {
            disabled: !has('functions'),
            title: uiText('Fonctions de personnalisation : un texte choisi selon chaque destinataire (« Cher Monsieur » ou « Chère Madame »…)'),
          },
        )}
        {tbButton(uiText('Destinataires'), <Users size={15} />, (el) => dropDown(el, recipientsMenu()), { arrow: true })}
        {tbButton(uiText('Outils'), null, (el) => dropDown(el, toolsMenu()), { arrow: true })}
        {tbButton(uiText('Vérifier / nettoyer'), <Eraser size={15} />, (el) => dropDown(el, cleanMenu()), { arrow: true, show: 'clean' })}
        {tbButton(uiText('Surligner'), <Highlighter size={15} />, (el) => dropDown(el, highlightItems()), { arrow: true, disabled: nothing })}
        {tbButton(uiText('Consentement'), <Eye size={15} />, (el) => dropDown(el, consentItems()), {
          arrow: true,
          disabled: nothing,
          title: uiText('Consentement au suivi des ouvertures (RGPD)'),
        })}
        <span className="tb-sep" />
        {tbButton(uiText('Domaines'), <Globe size={15} />, () => open('domains'), { disabled: !has('domains') })}
        {tbButton(uiText('Rechercher'), <Search size={15} />, () => (pane ? setPane(false) : openPane()), { pressed: pane })}
        <span className="spacer" />
        {!nothing && <span className="rp-count">{pluralText(count, '{n} sélectionné', '{n} sélectionnés')}</span>}
      </div>
      {filterBar && (
        <div className="rp-filters">
          {(finderActive(view.finder) || view.search !== '') && (
            <span className="rp-tag">
              <Search size={13} />
              {uiText('Recherche en cours')}
              <button type="button" className="chip-x" title={uiText('Effacer la recherche')} aria-label={uiText('Effacer la recherche')} onClick={() => setFinder(null)}>
                <X size={11} />
              </button>
            </span>
          )}
          {view.state && (
            <span className="rp-tag">
              {uiText('Uniquement : {state}', { state: stateLabel(view.state) })}
              <button type="button" className="chip-x" title={uiText('Retirer le filtre')} aria-label={uiText('Retirer le filtre')} onClick={() => void changeView({ state: null })}>
                <X size={11} />
              </button>
            </span>
          )}
          {view.highlight && (
            <span className="rp-tag">
              <span className="swatch" style={{ background: highlightColour(view.highlight) }} />
              {uiText('Surlignées : {name}', { name: hlName(view.highlight) })}
              <button type="button" className="chip-x" title={uiText('Retirer le filtre')} aria-label={uiText('Retirer le filtre')} onClick={() => void changeView({ highlight: null })}>
                <X size={11} />
              </button>
            </span>
          )}
          <span className="muted small">{pluralText(viewLen, '{n} ligne sur {total}', '{n} lignes sur {total}', { total: formatNumber(total) })}</span>
        </div>
      )}
      {banner}
      {total === 0 ? (
        <div className="rp-empty" onContextMenu={(e) => e.preventDefault()}>
          <Users size={56} className="ico-dim" />
          <h2>{uiText('Aucun destinataire')}</h2>
          <p className="muted">{uiText('Importez une liste, collez des adresses ou ajoutez une ligne (F2) pour commencer cette campagne.')}</p>
          <div className="row-gap">
            <button type="button" className="btn btn-primary" disabled={!has('import')} onClick={() => open('import')}>
              {uiText('Importer des destinataires')}
            </button>
            <button type="button" className="btn" onClick={() => void addRow()}>
              {uiText('Ajouter une ligne')}
            </button>
          </div>
        </div>
      ) : (
        <div className="rp-main">
          <RecipientsGrid
            columns={info.columns ?? []}
            viewLen={viewLen}
            version={version}
            sortBy={view.sortBy ?? null}
            sortAsc={view.sortAsc !== false}
            selection={selection}
            focusRequest={focusRequest}
            onSelection={setSelection}
            onSort={(key) => void changeView(nextSort(fullView(infoRef.current.view), key))}
            onEdit={edit}
            onWidth={(id, w) => void width(id, w)}
            onContextMenu={(x, y, index) => {
              if (index !== null) lastIndex.current = index;
              setMenu({ items: index === null ? emptyMenu() : rowMenu(), x, y });
            }}
            onRowFocused={(index) => {
              lastIndex.current = index;
            }}
            onConsent={(id, current) => void setConsent(marks, { kind: 'ids', ids: [id] }, 1, nextConsent(current))}
            onSent={(id, sent) => void markSent(marks, { kind: 'ids', ids: [id] }, 1, sent)}
            onCommand={(c: GridCommand) => {
              if (c === 'add') void addRow();
              else if (c === 'delete') void deleteSelection();
              else if (c === 'duplicate') void duplicate();
              else selectAll();
            }}
            onError={(t) => notice(t)}
          />
          {pane && (
            <SearchPane
              columns={info.columns ?? []}
              finder={view.finder ?? null}
              viewLen={viewLen}
              total={total}
              highlightName={hlName}
              onFinder={setFinder}
              onSelectAll={selectAll}
              onClose={() => setPane(false)}
              focus={paneFocus}
            />
          )}
        </div>
      )}
      {menu && <PopupMenu items={menu.items} x={menu.x} y={menu.y} onClose={() => setMenu(null)} />}
      {dialogView}
    </div>
  );
}
