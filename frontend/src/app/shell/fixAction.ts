// What a fix key of a notice, a banner or a check does: show a page or a named place, open the
// editor or a dialog, list the invalid addresses, or offer the correction of probable typos.
import type { Dispatch, RefObject } from 'react';
import { domainsTypos, errorText, viewSet } from '../../bridge';
import { fixRoute } from '../../checks/fixRoute';
import { showTarget } from '../../checks/showMe';
import { unkeptTypos } from '../../recipients/typos';
import { uiText } from '../../text';
import { showNotice } from '../../ui/notice';
import type { DocInfo } from '../flows';
import { isRibbonDialogKey } from '../ribbonDialogs';
import type { ShellAction } from './shellState';

export interface FixDeps {
  dispatch: Dispatch<ShellAction>;
  infoRef: RefObject<DocInfo | null>;
  applyInfo(info: DocInfo): void;
  showHome(show: boolean): void;
  openEditor(): void;
  openAccountPage(): void;
}

export function makeFixAction(d: FixDeps): (fix: string) => void {
  const show = (page: string) => {
    d.showHome(false);
    d.dispatch({ type: 'pageShown', page });
  };

  // The probable typos, read again: the correction dialog, or the word that none is left. After an
  // import, the domains the user kept are left out.
  const showTypos = async (unkeptOnly = false) => {
    try {
      const all = (await domainsTypos()).filter((l) => l.suggestion);
      const lines = unkeptOnly ? unkeptTypos(all) : all;
      if (lines.length > 0) d.dispatch({ type: 'typosShown', lines });
      else showNotice(uiText('Aucune adresse ne semble mal tapée.'));
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
    show('recipients');
  };

  // The invalid addresses in the list: the current sort kept, every other criterion cleared.
  const showInvalid = async () => {
    const v = d.infoRef.current?.view;
    try {
      const next = await viewSet({
        search: '',
        state: 'invalid',
        highlight: null,
        sortBy: v?.sortBy ?? null,
        sortAsc: v?.sortAsc ?? true,
        finder: null,
      });
      d.applyInfo(next);
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    }
    show('recipients');
  };

  return (fix: string) => {
    if (fix === 'newTypos') return void showTypos(true);
    const route = fixRoute(fix, isRibbonDialogKey);
    switch (route.kind) {
      case 'page':
        show(route.page);
        break;
      case 'show':
        if (route.page) show(route.page);
        void showTarget(route.target);
        break;
      case 'editor':
        d.openEditor();
        break;
      case 'invalid':
        void showInvalid();
        break;
      case 'typos':
        void showTypos();
        break;
      case 'credits':
        d.openAccountPage();
        break;
      case 'dialog':
        d.dispatch({ type: 'dialogOpened', key: route.key });
        break;
    }
  };
}
