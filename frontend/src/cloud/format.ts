// How the Cloud dialogs write sizes, folder names and transfer steps.
import type { CloudEntry, Progress } from '../bridge/generated';
import { formatNumber, uiText } from '../text';

/** One entry of a Cloud folder ("dir", "campaign" or "legacy"). */
export type { CloudEntry };
/** A transfer's step ("check", "prepare", "upload", "download" or "open") and its bytes. */
export type TransferProgress = Progress;

const oneDecimal = (n: number) => formatNumber(n, { maximumFractionDigits: 1 });

/** Bytes as the browser's size column shows them. */
export function entrySize(bytes: number): string {
  if (bytes < 1024) return `${bytes} o`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} Ko`;
  return `${oneDecimal(bytes / 1048576)} Mo`;
}

/** A size given in megabytes, with at most one decimal. */
export const megabytes = (mb: number) => `${oneDecimal(mb)} Mo`;

/** "Cloud (racine)" for the root, else the folders joined with " › ". */
export function folderLabel(path: string): string {
  const parts = path.split('/').filter((p) => p !== '');
  return parts.length === 0 ? uiText('Cloud (racine)') : parts.join(' › ');
}

export function childPath(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

/** The name without the campaign extension, matched in any case. */
export function withoutCampaignExtension(name: string): string {
  return name.replace(/\.ruvarivedo$/i, '');
}

export function isDeterminate(p: TransferProgress | null): boolean {
  return !!p && (p.phase === 'upload' || p.phase === 'download') && p.total > 0;
}

export function percent(p: TransferProgress): number {
  return Math.min(100, Math.round((p.done * 100) / p.total));
}

/** The line under the transfer dialog's title. */
export function transferText(p: TransferProgress | null, openingText?: string): string {
  if (p && p.phase === 'upload' && isDeterminate(p) && p.done >= p.total) return uiText('Rangement dans le Cloud…');
  if (p?.phase === 'open' && openingText) return openingText;
  switch (p?.phase) {
    case 'prepare':
      return uiText('Préparation de la campagne…');
    case 'upload':
      return uiText('Envoi vers le Cloud…');
    case 'download':
      return uiText('Téléchargement depuis le Cloud…');
    case 'open':
      return uiText('Ouverture de la campagne…');
    default:
      return uiText('Vérification dans le Cloud…');
  }
}
