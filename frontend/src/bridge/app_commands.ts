// The app commands other than doc_call: sign-in, launch files, updates, the editor window.
import { shellPresent } from '../shell';
import { uiText } from '../text';
import { appCommand, uiConfig } from './channel';
import type { UpdateInfo } from './generated';

export const signIn = () => appCommand('auth_login', { config: uiConfig });
export const cancelSignIn = () => appCommand('auth_cancel', {});
/** The saved session's profile, or null when none is stored. */
export const restoreSession = () => appCommand('auth_restore', { config: uiConfig });
export const signOut = () => appCommand('auth_logout', {});

/** The files handed to the application at launch (the core's list is emptied). */
export async function takeLaunchFiles(): Promise<string[]> {
  if (!shellPresent()) return [];
  return appCommand('launch_take', {});
}

/** The release found, or null when this version is the newest. */
export function checkUpdate(): Promise<UpdateInfo | null> {
  if (!shellPresent()) return Promise.reject(uiText('Mises à jour : appli de bureau uniquement.'));
  return appCommand('update_check', {});
}

export const installUpdate = () => appCommand('update_install', {});

export function startRollback(): Promise<null> {
  if (!shellPresent()) return Promise.reject(uiText("Le retour à l'ancienne version n'existe que sous Windows."));
  return appCommand('rollback_start', {});
}

/** Opens the editor window on the start data of `editor_init`. */
export function openEditor(init: unknown, info: { fileName?: string | null } | null): Promise<null> {
  return appCommand('editor_open', {
    editorUrl: uiConfig.editorUrl.replace(/\/+$/, ''),
    init,
    title: uiText('Éditeur : {name} – Ruvarivedo', { name: info?.fileName ?? '' }),
  });
}

export async function focusEditor(): Promise<void> {
  try {
    await appCommand('editor_focus', {});
  } catch {
    // nothing to bring forward
  }
}

/** False when the editor window stays open (the user kept unsaved work). */
export async function closeEditor(confirm = false): Promise<boolean> {
  return appCommand('editor_close', { confirm });
}

