// The recipients page's menus: the toolbar's drop-downs and the grid's context menus, built from
// what the page can do now (the selection, the undo history, the tool dialogs registered).
import { Copy, Download, Eraser, Eye, Filter, Globe, Highlighter, Plus, Redo2, Search, Send, SpellCheck, Trash2, Undo2, Upload } from 'lucide-react';
import type { DocInfo, ViewSpec } from '../../bridge/generated';
import { formatNumber, uiText, uiTextIn } from '../../text';
import { CLEAN_STATES, stateCount } from '../cleanList';
import { addTestAddresses, markSent, setConsent, testAddressesAvailable, type MarkServices } from '../marks';
import type { MenuItem } from '../PopupMenu';
import type { Target } from '../../bridge/generated';
import { HIGHLIGHT_CODES, highlightColour, STATES, stateLabel } from '../states';
import type { ToolDialogKey } from '../tools';
import type { AccountListKind } from './RecipientsPage';

export interface MenuContext {
  info: DocInfo;
  nothing: boolean;
  count: number;
  total: number;
  viewLen: number;
  /** The rows the selection names. */
  target(): Target;
  marks: MarkServices;
  hasAccountLists: boolean;
  hlName(code: number): string;
  has(key: ToolDialogKey): boolean;
  open(key: ToolDialogKey): void;
  fix?: (key: string) => void;
  addRow(): Promise<void>;
  deleteSelection(): Promise<void>;
  duplicate(): Promise<void>;
  undoRedo(which: 'undo' | 'redo'): Promise<void>;
  highlight(code: number | null): Promise<void>;
  changeView(change: Partial<ViewSpec>): Promise<void>;
  clean(state: string): Promise<void>;
  accountList(kind: AccountListKind, add: boolean, domains: boolean): () => void;
  openPane(): void;
  openPreview(): void;
  selectAll(): void;
  notice(text: string): void;
}

const isMac = () => typeof navigator !== 'undefined' && /MAC/i.test(navigator.platform ?? '');
export const undoShortcut = () => (isMac() ? '⌘Z' : 'Ctrl+Z');
export const redoShortcut = () => (isMac() ? '⇧⌘Z' : 'Ctrl+Y');

export function pageMenus(c: MenuContext) {
  const { info, nothing, count, total, viewLen, marks, hasAccountLists, hlName, has, open, fix, addRow, deleteSelection, duplicate, undoRedo, highlight, changeView, clean, accountList, openPane, openPreview, selectAll, notice } = c;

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
    shortcut: undoShortcut(),
    disabled: !info.undo,
    separatorBefore: line,
    onClick: () => void undoRedo('undo'),
  });
  const redoItem: MenuItem = {
    label: info.redo ? uiText('Rétablir {action}', { action: info.redo }) : uiText('Rétablir'),
    icon: <Redo2 size={14} />,
    shortcut: redoShortcut(),
    disabled: !info.redo,
    onClick: () => void undoRedo('redo'),
  };
  const highlightItems = (): MenuItem[] => [
    ...HIGHLIGHT_CODES.map((c) => ({ label: hlName(c), swatch: highlightColour(c), disabled: nothing, onClick: () => void highlight(c) })),
    { label: uiText('Effacer le surlignage'), icon: <Eraser size={14} />, separatorBefore: true, disabled: nothing, onClick: () => void highlight(null) },
  ];
  const consentItems = (): MenuItem[] => [
    { label: uiText('Oui (consentement recueilli)…'), icon: <Eye size={14} />, iconClass: 'ico-ok', disabled: nothing, onClick: () => void setConsent(marks, c.target(), count, true) },
    { label: uiText('Non (pas de suivi des ouvertures)'), disabled: nothing, onClick: () => void setConsent(marks, c.target(), count, false) },
    { label: uiText('Inconnu'), disabled: nothing, onClick: () => void setConsent(marks, c.target(), count, null) },
  ];
  const showOnlyItems = (): MenuItem[] => [
    ...STATES.map((s) => ({
      label: `${stateLabel(s.key)} (${formatNumber(stateCount(info.counts, s.key))})`,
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
    const off = nothing || !hasAccountLists;
    const unsub = kind === 'unsub';
    return [
      { label: uiText(unsub ? 'Ajouter la sélection aux désabonnés…' : 'Ajouter la sélection aux NPAI…'), disabled: off, onClick: accountList(kind, true, false) },
      { label: uiText(unsub ? 'Retirer la sélection des désabonnés…' : 'Retirer la sélection des NPAI…'), disabled: off, onClick: accountList(kind, false, false) },
      { label: uiText(unsub ? 'Ajouter le domaine aux désabonnés…' : 'Ajouter le domaine aux NPAI…'), disabled: off, separatorBefore: true, onClick: accountList(kind, true, true) },
      { label: uiText(unsub ? 'Retirer le domaine des désabonnés…' : 'Retirer le domaine des NPAI…'), disabled: off, onClick: accountList(kind, false, true) },
    ];
  };
  const markItems = (): MenuItem[] => [
    { label: uiText('Comme envoyé'), icon: <Send size={14} />, iconClass: 'ico-ok', disabled: nothing, onClick: () => void markSent(marks, c.target(), count, true) },
    { label: uiText('Comme non envoyé'), disabled: nothing, onClick: () => void markSent(marks, c.target(), count, false) },
    {
      label: uiText('Comme destinataire de test'),
      separatorBefore: true,
      disabled: nothing || !testAddressesAvailable(),
      onClick: () => void addTestAddresses(marks, c.target()),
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
      label: uiText(s.label, { n: formatNumber(stateCount(info.counts, s.key)) }),
      icon: <Trash2 size={14} />,
      iconClass: 'ico-ko',
      onClick: () => void clean(s.key),
    })),
    {
      label: uiText('Corriger les adresses mal tapées…'),
      icon: <SpellCheck size={14} />,
      separatorBefore: true,
      disabled: !fix,
      onClick: () => fix?.('typos'),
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
  return { highlightItems, consentItems, recipientsMenu, toolsMenu, cleanMenu, rowMenu, emptyMenu };
}
