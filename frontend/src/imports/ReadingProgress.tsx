// How far the reading of an import file is, read from the core while the preview or the import
// runs, with the button that stops it. Quick readings show nothing: the line appears after 300 ms.
import { useEffect, useState } from 'react';
import { importProgress, importStop } from '../bridge';
import type { Progress } from '../bridge/generated';
import { formatNumber, pluralText, uiText } from '../text';
import { useQuery } from '../ui/useQuery';

export const SHOW_AFTER_MS = 300;
export const POLL_MS = 250;

/** The line of a reading's progress: the rounds of a protected workbook's password, then the rows. */
export function readingText(p: Progress | null): string {
  if (p?.phase === 'decrypt' && p.total > 0)
    return uiText('Ouverture du classeur protégé… {pct} %', { pct: formatNumber(Math.floor((p.done * 100) / p.total)) });
  if (p?.phase === 'read' && p.done > 0)
    return pluralText(p.done, 'Lecture du fichier… {n} ligne lue', 'Lecture du fichier… {n} lignes lues');
  return uiText('Lecture du fichier…');
}

export function ReadingProgress() {
  const [shown, setShown] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [stopping, setStopping] = useState(false);
  // The core refused the stop: the rows are already landing, and the import ends by itself.
  const [finishing, setFinishing] = useState(false);
  useEffect(() => {
    const show = setTimeout(() => setShown(true), SHOW_AFTER_MS);
    return () => clearTimeout(show);
  }, []);
  useQuery(importProgress, 'reading', { every: POLL_MS, onAnswer: (r) => r && setProgress(r) });
  if (!shown) return null;
  const stop = () => {
    setStopping(true);
    // The reading's own answer says it stopped; a failed request leaves the button to try again.
    importStop()
      .then((stopped) => setFinishing(!stopped))
      .catch(() => setStopping(false));
  };
  return (
    <span className="wiz-reading" role="status">
      <span>{finishing ? uiText("L'import se termine : il ne peut plus être arrêté.") : readingText(progress)}</span>
      {!finishing && (
        <button type="button" className="btn" disabled={stopping} onClick={stop}>
          {uiText('Arrêter la lecture')}
        </button>
      )}
    </span>
  );
}
