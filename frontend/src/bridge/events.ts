// What the core tells the page on its own: files handed to the running instance, the editor's news.
import { listen } from '../shell';
import { asObject, type Obj } from './channel';

/** Files handed to the running instance; the handler takes them with takeLaunchFiles. */
export function onLaunchFiles(handler: () => void): () => void {
  return listen('launch-files', () => handler());
}

export interface EditorMessage extends Obj {
  type: string;
}

export function onEditorMessage(handler: (message: EditorMessage) => void): () => void {
  return listen('editor-message', (payload) => {
    const m = asObject(payload);
    if (typeof m.type === 'string') handler(m as EditorMessage);
  });
}


/** The address of the sign-in page the core opens in the browser, for the user to open it elsewhere. */
export function onSignInAddress(handler: (url: string) => void): () => void {
  return listen('sign-in-address', (payload) => {
    if (typeof payload === 'string') handler(payload);
  });
}

/** The browser did not open the sign-in page: the user opens its address themselves. */
export function onSignInNoBrowser(handler: () => void): () => void {
  return listen('sign-in-no-browser', () => handler());
}
