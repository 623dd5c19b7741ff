// Writes the selected rows, the rows of the current search or filter, or the whole list to a CSV
// file or an Excel workbook chosen in the save dialog.
import { LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import { errorText, exportRows, pickExportPath } from '../../bridge';
import type { ExportEncoding } from '../../bridge/generated';
import { markText, pluralText, uiText } from '../../text';
import { showNotice } from '../../ui/notice';
import type { ToolContext } from '../tools';
import { ScopeChoice, ToolDialog, ToolHeading, defaultScope, scopeTarget, type ScopeKey } from './ToolDialog';
import { loadExportSettings, saveExportSettings, type ExportSettings } from './exportSettings';
import { highlightNames } from './highlightNames';

const SEPARATORS = [
  { value: ';', label: markText('Point-virgule (Excel en français)') },
  { value: ',', label: markText('Virgule') },
  { value: '\t', label: markText('Tabulation') },
];

const ENCODINGS: { value: ExportEncoding; label: string }[] = [
  { value: 'utf8Bom', label: markText('UTF-8 (recommandé)') },
  { value: 'utf8', label: markText('UTF-8 sans BOM') },
  { value: 'windows1252', label: markText('Windows-1252 (anciens logiciels)') },
];

const EXTRAS: { key: 'consent' | 'state' | 'highlight' | 'sent'; label: string }[] = [
  { key: 'consent', label: markText('Consentement au suivi (oui / non, relu tel quel à l\'import)') },
  { key: 'state', label: markText('État (valide, doublon, invalide, désabonné, NPAI, liste rouge)') },
  { key: 'highlight', label: markText('Couleur de surlignage') },
  { key: 'sent', label: markText('Déjà envoyé (oui / non)') },
];

/** The campaign's file name without its last extension, else "destinataires". */
export function exportBaseName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const base = dot > 0 ? fileName.slice(0, dot) : dot === 0 ? '' : fileName;
  return base.trim() ? base : uiText('destinataires');
}

const lastComponent = (path: string) => path.split(/[/\\]/).pop() ?? path;

export function ExportDialog({ ctx }: { ctx: ToolContext }) {
  const [settings, setSettings] = useState<ExportSettings>(loadExportSettings);
  const [scope, setScope] = useState<ScopeKey>(() => defaultScope(ctx.scope, true));
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const chosen = scopeTarget(ctx.scope, scope);
  const set = (change: Partial<ExportSettings>) => setSettings((s) => ({ ...s, ...change }));

  const run = async () => {
    if (busy) return;
    setFailure(null);
    const path = await pickExportPath(settings.format, exportBaseName(ctx.info.fileName));
    if (path === null) return;
    setBusy(true);
    saveExportSettings(settings);
    try {
      const r = await exportRows(chosen.target, { ...settings, path, highlightNames: highlightNames(ctx.info) });
      let text = pluralText(r.rows, '{n} destinataire exporté dans « {file} ».', '{n} destinataires exportés dans « {file} ».', {
        file: lastComponent(r.path),
      });
      if (r.replacedChars)
        text += ` ${pluralText(
          r.replacedChars,
          '{n} caractère absent de Windows-1252 a été remplacé par « ? ».',
          '{n} caractères absents de Windows-1252 ont été remplacés par « ? ».',
        )}`;
      showNotice(text, true);
      ctx.close();
    } catch (e) {
      setFailure(errorText(e));
      setBusy(false);
    }
  };

  const csv = settings.format === 'csv';
  return (
    <ToolDialog
      title={uiText('Exporter les destinataires')}
      className="export-dialog"
      busy={busy}
      onClose={ctx.close}
      footer={
        <>
          {failure && <span className="ko tool-failure">{failure}</span>}
          <span className="spacer" />
          {busy && <LoaderCircle size={16} className="spin" />}
          <button className="btn btn-primary" disabled={busy || chosen.count === 0} onClick={() => void run()}>
            {uiText('Exporter…')}
          </button>
          <button className="btn" disabled={busy} onClick={ctx.close}>
            {uiText('Annuler')}
          </button>
        </>
      }
    >
      <ToolHeading>{uiText('Lignes à exporter')}</ToolHeading>
      <ScopeChoice scope={ctx.scope} value={scope} onChange={setScope} name="export-scope" />
      <p className="hint">{uiText("Dans l'ordre de la grille, avec l'adresse et toutes les colonnes de la liste.")}</p>
      <ToolHeading>{uiText('Format')}</ToolHeading>
      <label className="radio">
        <input type="radio" name="export-format" checked={csv} onChange={() => set({ format: 'csv' })} />
        <span>{uiText('Fichier CSV : lisible par tous les tableurs et la plupart des logiciels')}</span>
      </label>
      <label className="radio">
        <input type="radio" name="export-format" checked={!csv} onChange={() => set({ format: 'xlsx' })} />
        <span>{uiText('Classeur Excel (.xlsx) : Excel, LibreOffice, Numbers')}</span>
      </label>
      <div className="tool-form">
        <label htmlFor="export-separator">{uiText('Séparateur')}</label>
        <select id="export-separator" disabled={!csv} value={settings.separator} onChange={(e) => set({ separator: e.target.value })}>
          {SEPARATORS.map((s) => (
            <option key={s.label} value={s.value}>
              {uiText(s.label)}
            </option>
          ))}
        </select>
        <label htmlFor="export-encoding">{uiText('Encodage')}</label>
        <select
          id="export-encoding"
          disabled={!csv}
          value={settings.encoding}
          onChange={(e) => set({ encoding: e.target.value as ExportEncoding })}
        >
          {ENCODINGS.map((s) => (
            <option key={s.value} value={s.value}>
              {uiText(s.label)}
            </option>
          ))}
        </select>
      </div>
      <ToolHeading>{uiText('Colonnes supplémentaires')}</ToolHeading>
      {EXTRAS.map((x) => (
        <label key={x.key} className="radio">
          <input type="checkbox" checked={settings[x.key]} onChange={(e) => set({ [x.key]: e.target.checked })} />
          <span>{uiText(x.label)}</span>
        </label>
      ))}
    </ToolDialog>
  );
}
