// Where a fix key leads: the one reading of the keys that the step banner, the checklist, the
// antispam page, the notifications and the sending page hand to the shell.
import type { RibbonDialogKey } from '../app/layout';
import { targetPage } from './points';

export type FixRoute =
  | { kind: 'page'; page: string }
  | { kind: 'show'; page: string | null; target: string }
  | { kind: 'editor' }
  | { kind: 'invalid' }
  | { kind: 'typos' }
  | { kind: 'credits' }
  | { kind: 'dialog'; key: RibbonDialogKey }
  | { kind: 'none' };

export function fixRoute(fix: string, isDialog: (key: string) => key is RibbonDialogKey): FixRoute {
  if (fix.startsWith('page:')) return { kind: 'page', page: fix.slice(5) };
  if (fix.startsWith('show:')) return { kind: 'show', page: targetPage(fix.slice(5)), target: fix.slice(5) };
  if (fix === 'message' || fix === 'antispam' || fix === 'recipients') return { kind: 'page', page: fix };
  if (fix === 'send' || fix === 'test') return { kind: 'page', page: 'send' };
  if (fix === 'editor') return { kind: 'editor' };
  if (fix === 'invalid') return { kind: 'invalid' };
  if (fix === 'typos') return { kind: 'typos' };
  if (fix === 'credits') return { kind: 'credits' };
  if (isDialog(fix)) return { kind: 'dialog', key: fix };
  return { kind: 'none' };
}
