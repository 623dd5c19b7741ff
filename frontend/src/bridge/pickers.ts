// File pickers: the native dialogs inside the application, a typed path in a plain browser.
import {
  dialogOpen,
  dialogSave,
  dialogSaveWithExtension,
  shellPresent,
  type FileFilter,
  type SavedPath,
} from '../shell';
import { uiText } from '../text';

export type PathPrompt = (title: string, label: string) => Promise<string | null>;

const PROMPT_LABEL = 'Chemin complet du fichier (navigateur de développement) :';

// Until a dialog host is installed, a plain browser asks with its own prompt.
const browserPrompt: PathPrompt = async (title, label) => {
  try {
    if (typeof window.prompt !== 'function') return null;
    return window.prompt(`${uiText(title)}\n${uiText(label)}`, '') ?? null;
  } catch {
    return null;
  }
};

let pathPrompt: PathPrompt = browserPrompt;

/**
 * The text prompt that stands in for the file dialogs outside the application. It receives
 * the French title and label and translates them when it shows them.
 */
export function setPathPrompt(prompt: PathPrompt | null): void {
  pathPrompt = prompt ?? browserPrompt;
}

let campaignsFolderSource: () => string | null | undefined = () => '';

/** Where the campaigns folder option is read (empty: no folder). */
export function setCampaignsFolderSource(source: () => string | null | undefined): void {
  campaignsFolderSource = source;
}

function campaignsFolder(): string | null {
  const folder = campaignsFolderSource();
  return folder ? folder : null;
}

async function askPath(title: string): Promise<string | null> {
  const answer = await pathPrompt(title, PROMPT_LABEL);
  const path = typeof answer === 'string' ? answer.trim() : '';
  return path || null;
}

const filter = (name: string, extensions: string[]): FileFilter[] => [{ name: uiText(name), extensions }];

async function pickOne(title: string, filters: FileFilter[], defaultPath: string | null = null): Promise<string | null> {
  if (!shellPresent()) return askPath(title);
  const chosen = await dialogOpen({ multiple: false, directory: false, filters, defaultPath, title: uiText(title) });
  if (typeof chosen === 'string') return chosen;
  return Array.isArray(chosen) && typeof chosen[0] === 'string' ? chosen[0] : null;
}

async function pickSave(title: string, filters: FileFilter[], defaultPath: string | null): Promise<string | null> {
  if (!shellPresent()) return askPath(title);
  const chosen = await dialogSave({ defaultPath, filters, title: uiText(title) });
  return typeof chosen === 'string' ? chosen : null;
}

/** The folder, one separator (a backslash when the folder uses them) and the name. */
export function joinFolder(folder: string, name: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + sep + name;
}

const hasSeparator = (s: string) => s.includes('/') || s.includes('\\');

const CAMPAIGN_EXTENSIONS = ['ruvarivedo', 'emailing', 'edb', 'save'];

/** The folder that holds a file's path ("" when the path names no folder). */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : '';
}

/** Starts in the campaigns folder; without one chosen, in the folder used last (`lastUsed`). */
export function pickCampaignToOpen(lastUsed: string | null = null): Promise<string | null> {
  const start = campaignsFolder() ?? (lastUsed ? folderOf(lastUsed) || null : null);
  return pickOne('Ouvrir une campagne', filter('Campagnes Ruvarivedo', CAMPAIGN_EXTENSIONS), start);
}

/** Start location: a bare name goes into the campaigns folder; a full path stays as it is. */
export function campaignSaveStart(suggested: string, folder: string | null = campaignsFolder()): string {
  return !hasSeparator(suggested) && folder ? joinFolder(folder, suggested) : suggested;
}

/**
 * The path to save the campaign under, its extension added; `replaces` says that the added
 * extension made it the name of an existing file, which the dialog did not ask about.
 */
export async function pickCampaignSavePath(suggested: string): Promise<SavedPath | null> {
  if (!shellPresent()) {
    const typed = await askPath('Enregistrer la campagne');
    if (typed === null) return null;
    return { path: typed.toLowerCase().endsWith('.ruvarivedo') ? typed : `${typed}.ruvarivedo`, replaces: false };
  }
  return dialogSaveWithExtension(
    {
      defaultPath: campaignSaveStart(suggested),
      filters: filter('Campagne Ruvarivedo', ['ruvarivedo']),
      title: uiText('Enregistrer la campagne'),
    },
    'ruvarivedo',
  );
}

export type ImportKind = 'csv' | 'excel' | 'campaign' | 'vcard';

const IMPORT_PICKERS: Record<ImportKind, { title: string; name: string; extensions: string[] }> = {
  csv: { title: 'Importer un fichier CSV', name: 'Fichiers CSV ou texte', extensions: ['csv', 'txt', 'tsv'] },
  excel: {
    title: 'Importer un classeur Excel',
    name: 'Classeurs Excel ou OpenDocument',
    extensions: ['xlsx', 'xlsm', 'xls', 'xlsb', 'ods'],
  },
  campaign: {
    title: "Contacts d'une autre campagne",
    name: 'Campagnes Ruvarivedo',
    extensions: ['ruvarivedo', 'emailing', 'edb'],
  },
  vcard: { title: 'Importer des fiches vCard', name: 'Fiches de contact vCard', extensions: ['vcf', 'vcard'] },
};

export function pickImportFile(kind: ImportKind): Promise<string | null> {
  const p = IMPORT_PICKERS[kind];
  return pickOne(p.title, filter(p.name, p.extensions));
}

export type ExportExtension = 'csv' | 'xlsx';

const EXPORT_FILTERS: Record<ExportExtension, string> = { csv: 'Fichier CSV', xlsx: 'Classeur Excel' };

/** The chosen export path, its extension added unless it already ends with it (in any case). */
export async function pickExportPath(ext: ExportExtension, baseName: string): Promise<string | null> {
  const name = `${baseName}.${ext}`;
  const folder = campaignsFolder();
  const chosen = await pickSave('Exporter la liste', filter(EXPORT_FILTERS[ext], [ext]), folder ? joinFolder(folder, name) : name);
  if (chosen === null) return null;
  return chosen.toLowerCase().endsWith(`.${ext}`) ? chosen : `${chosen}.${ext}`;
}

const ATTACHMENT_FILTER = () =>
  filter('PDF, images, texte, CSV', ['pdf', 'png', 'jpg', 'jpeg', 'gif', 'txt', 'csv']);

/** Several attachments; a single path becomes a list of one, anything else an empty list. */
export async function pickAttachments(): Promise<string[]> {
  if (!shellPresent()) {
    const path = await askPath('Joindre un fichier');
    return path === null ? [] : [path];
  }
  const chosen = await dialogOpen({
    multiple: true,
    directory: false,
    filters: ATTACHMENT_FILTER(),
    defaultPath: null,
    title: uiText('Joindre un fichier'),
  });
  if (typeof chosen === 'string') return [chosen];
  return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === 'string') : [];
}

export function pickOneAttachment(): Promise<string | null> {
  return pickOne('Choisir un des fichiers', ATTACHMENT_FILTER());
}

/** The folder that holds the one-file-per-recipient files, chosen in a folder dialog. */
export async function pickPersonalFolder(current: string): Promise<string | null> {
  const title = 'Choisir le dossier des fichiers';
  if (!shellPresent()) return askPath(title);
  const chosen = await dialogOpen({ multiple: false, directory: true, filters: [], defaultPath: current || null, title: uiText(title) });
  if (typeof chosen === 'string') return chosen;
  return Array.isArray(chosen) && typeof chosen[0] === 'string' ? chosen[0] : null;
}

export function pickUploadFile(): Promise<string | null> {
  return pickOne('Déposer un fichier en ligne', []);
}
