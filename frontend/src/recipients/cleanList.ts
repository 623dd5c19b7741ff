// "Nettoyer la liste": every row of one state deleted at once, as one undo step.
import { errorText, rowsPurge } from '../bridge';
import type { DocInfo } from '../bridge/generated';
import { markText, pluralText, uiText } from '../text';
import { confirmDanger } from '../ui/dialogs';
import type { MarkServices } from './marks';
import { stateLabel } from './states';

export const CLEAN_STATES: { key: string; label: string }[] = [
  { key: 'duplicate', label: markText('Dédoublonner ({n})') },
  { key: 'invalid', label: markText('Supprimer les adresses invalides ({n})') },
  { key: 'unsubscribed', label: markText('Supprimer les désabonnés ({n})') },
  { key: 'bounced', label: markText('Supprimer les NPAI ({n})') },
  { key: 'filtered', label: markText("Supprimer les adresses filtrées à l'envoi ({n})") },
];

/** The count of one state among the campaign's counts (0 for a name that is none of them). */
export const stateCount = (counts: Record<string, number>, state: string): number => counts[state] ?? 0;

/** True when rows were deleted (the page then clears its selection). */
export async function cleanList(state: string, info: DocInfo, s: MarkServices): Promise<boolean> {
  const n = stateCount(info.counts, state);
  if (n === 0) {
    s.notice(uiText('Rien à supprimer.'));
    return false;
  }
  const text =
    state === 'duplicate'
      ? pluralText(
          n,
          'Supprimer le doublon (la première occurrence de chaque adresse est conservée) ?',
          'Supprimer les {n} doublons (la première occurrence de chaque adresse est conservée) ?',
        )
      : pluralText(n, 'Supprimer la ligne « {state} » ?', 'Supprimer les {n} lignes « {state} » ?', { state: stateLabel(state) });
  if (!(await confirmDanger(uiText('Nettoyer la liste'), text, uiText('Supprimer')))) return false;
  try {
    const r = await rowsPurge(state);
    s.applyInfo(r.info);
    s.notice(pluralText(Number(r.removed ?? 0), '{n} ligne supprimée.', '{n} lignes supprimées.'));
    return true;
  } catch (e) {
    s.notice(errorText(e));
    return false;
  }
}
