// The window's shortcuts, only while no dialog backdrop is in the page: save (and save as), new,
// open, the online help, and Escape to close the backstage.
import { useEffect, type Dispatch, type RefObject } from 'react';
import type { Flows } from '../flows';
import { helpHome, openLink } from '../support';
import type { ShellAction } from './shellState';

export function useShortcuts(flows: Flows, homeRef: RefObject<boolean>, dispatch: Dispatch<ShellAction>): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.backdrop')) return;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (mod && k === 's') {
        e.preventDefault();
        if (!homeRef.current) void flows.save(e.shiftKey);
      } else if (mod && k === 'n') {
        e.preventDefault();
        void flows.newCampaign();
      } else if (mod && k === 'o') {
        e.preventDefault();
        void flows.open();
      } else if (e.key === 'F1') {
        e.preventDefault();
        void openLink(helpHome());
      } else if (e.key === 'Escape') {
        dispatch({ type: 'backstageShown', open: false });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [flows, homeRef, dispatch]);
}
