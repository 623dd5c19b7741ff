// The recipients page's toolbar: import and export, undo and redo, the columns and functions, the
// drop-down menus, the domains, the search pane and the count of the selection.
import type { ReactNode } from 'react';
import { ChevronDown, Columns3, Download, Eraser, Eye, FunctionSquare, Globe, Highlighter, Redo2, Search, Undo2, Upload, Users } from 'lucide-react';
import type { DocInfo } from '../../bridge/generated';
import { formatNumber, pluralText, uiText, uiTextIn } from '../../text';
import type { ToolDialogKey } from '../tools';
import { redoShortcut, undoShortcut, type pageMenus } from './menus';

export interface RecipientsToolbarProps {
  info: DocInfo;
  total: number;
  nothing: boolean;
  count: number;
  pane: boolean;
  menus: ReturnType<typeof pageMenus>;
  has(key: ToolDialogKey): boolean;
  open(key: ToolDialogKey): void;
  undoRedo(which: 'undo' | 'redo'): Promise<void>;
  dropDown(button: HTMLElement, items: ReturnType<ReturnType<typeof pageMenus>['toolsMenu']>): void;
  onOpenPane(): void;
  onClosePane(): void;
}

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


export function RecipientsToolbar({ info, total, nothing, count, pane, menus, has, open, undoRedo, dropDown, onOpenPane, onClosePane }: RecipientsToolbarProps) {
  const functionsCount = info.functions?.length ?? 0;
  return (
    <div className="rp-toolbar" role="toolbar">
      {tbButton(uiText('Importer…'), <Upload size={15} className="ico-ok" />, () => open('import'), { disabled: !has('import'), show: 'import' })}
      {tbButton(uiText('Exporter…'), <Download size={15} />, () => open('export'), { disabled: total === 0 || !has('export') })}
      <span className="tb-sep" />
      <button
        type="button"
        className="tb-btn icon"
        aria-label={uiTextIn('défaire', 'Annuler')}
        title={info.undo ? uiText('Annuler {action} ({shortcut})', { action: info.undo, shortcut: undoShortcut() }) : uiText('Rien à annuler')}
        disabled={!info.undo}
        onClick={() => void undoRedo('undo')}
      >
        <Undo2 size={15} />
      </button>
      <button
        type="button"
        className="tb-btn icon"
        aria-label={uiText('Rétablir')}
        title={info.redo ? uiText('Rétablir {action} ({shortcut})', { action: info.redo, shortcut: redoShortcut() }) : uiText('Rien à rétablir')}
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
      {tbButton(uiText('Destinataires'), <Users size={15} />, (el) => dropDown(el, menus.recipientsMenu()), { arrow: true })}
      {tbButton(uiText('Outils'), null, (el) => dropDown(el, menus.toolsMenu()), { arrow: true })}
      {tbButton(uiText('Vérifier / nettoyer'), <Eraser size={15} />, (el) => dropDown(el, menus.cleanMenu()), { arrow: true, show: 'clean' })}
      {tbButton(uiText('Surligner'), <Highlighter size={15} />, (el) => dropDown(el, menus.highlightItems()), { arrow: true, disabled: nothing })}
      {tbButton(uiText('Consentement'), <Eye size={15} />, (el) => dropDown(el, menus.consentItems()), {
        arrow: true,
        disabled: nothing,
        title: uiText('Consentement au suivi des ouvertures (RGPD)'),
      })}
      <span className="tb-sep" />
      {tbButton(uiText('Domaines'), <Globe size={15} />, () => open('domains'), { disabled: !has('domains') })}
      {tbButton(uiText('Rechercher'), <Search size={15} />, () => (pane ? onClosePane() : onOpenPane()), { pressed: pane })}
      <span className="spacer" />
      {!nothing && <span className="rp-count">{pluralText(count, '{n} sélectionné', '{n} sélectionnés')}</span>}
    </div>
  );
}
