// The mapping of source columns to their places in the list, and the report of an import.
import type { ImportReport, ImportTarget } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';
import { joinTexts } from '../textSources';

/** The choice value of a target in a column's list; also what makes two targets the same place. */
export function targetKey(t: ImportTarget): string {
  return t.kind === 'column' ? `col:${t.id}` : t.kind;
}

/** The target of choice `key` for the column whose header is `header`. */
export function targetOf(key: string, header: string): ImportTarget {
  if (key.startsWith('col:')) return { kind: 'column', id: Number(key.slice(4)) };
  if (key === 'newColumn') return { kind: 'newColumn', label: header };
  if (key === 'email' || key === 'consent') return { kind: key };
  return { kind: 'ignore' };
}

/** Puts `key` at column `i`; the address, the consent and each existing column take one source column. */
export function chooseTarget(mapping: ImportTarget[], headers: string[], i: number, key: string): ImportTarget[] {
  const next = mapping.slice();
  next[i] = targetOf(key, headers[i] ?? '');
  if (key !== 'ignore' && key !== 'newColumn')
    next.forEach((t, j) => {
      if (j !== i && targetKey(t) === key) next[j] = { kind: 'ignore' };
    });
  return next;
}

/** The notice after an import: what came in, what looks wrong. */
export function importReportText(report: ImportReport, typos: number): string {
  const parts = [pluralText(report.added, '{n} destinataire importé', '{n} destinataires importés', { n: formatNumber(report.added) })];
  if (report.invalid > 0)
    parts.push(pluralText(report.invalid, '{n} adresse invalide', '{n} adresses invalides', { n: formatNumber(report.invalid) }));
  if (report.duplicate > 0)
    parts.push(pluralText(report.duplicate, '{n} doublon', '{n} doublons', { n: formatNumber(report.duplicate) }));
  if (typos > 0)
    parts.push(pluralText(typos, '{n} adresse semble mal tapée', '{n} adresses semblent mal tapées', { n: formatNumber(typos) }));
  const cols = report.newColumns.length;
  if (cols > 0)
    parts.push(pluralText(cols, 'nouvelle colonne : {columns}', 'nouvelles colonnes : {columns}', { columns: report.newColumns.join(', ') }));
  if (report.consentYes > 0) parts.push(uiText('{count} avec consentement au suivi', { count: formatNumber(report.consentYes) }));
  if (report.consentUnreadable > 0)
    parts.push(
      pluralText(report.consentUnreadable, '{n} consentement illisible, laissé inconnu', '{n} consentements illisibles, laissés inconnus', {
        n: formatNumber(report.consentUnreadable),
      }),
    );
  return joinTexts(parts, ', ', '.');
}

/** The report's one action: the invalid addresses first, else the correction of the typos. */
export function importReportAction(report: ImportReport, typos: number): { label: string; fix: string } | null {
  if (report.invalid > 0)
    return {
      label: pluralText(report.invalid, "Voir l'adresse invalide", 'Voir les {n} adresses invalides', { n: formatNumber(report.invalid) }),
      fix: 'invalid',
    };
  if (typos > 0) return { label: uiText('Corriger les adresses mal tapées'), fix: 'typos' };
  return null;
}
