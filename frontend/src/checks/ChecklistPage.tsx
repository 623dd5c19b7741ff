// Step 3: the checks the core makes before any sending, run on opening and on demand.
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { checklistRun, errorText } from '../bridge';
import { uiText } from '../text';
import { PointList, SummaryLine } from './PointList';
import { readChecklist, type ChecklistResult } from './points';

export interface ChecklistPageProps {
  onFix(key: string): void;
  onToast(text: string, long?: boolean): void;
  /** Each result, so that the step badge counts what the header counts. */
  onChecked?(result: ChecklistResult): void;
}

export function ChecklistPage({ onFix, onToast, onChecked }: ChecklistPageProps) {
  const [result, setResult] = useState<ChecklistResult | null>(null);
  const [running, setRunning] = useState(false);
  const alive = useRef(true);
  const cb = useRef(onToast);
  cb.current = onToast;
  const checked = useRef(onChecked);
  checked.current = onChecked;

  const run = useCallback(async () => {
    setRunning(true);
    try {
      const r = readChecklist(await checklistRun(null));
      if (alive.current) setResult(r);
      checked.current?.(r);
    } catch (e) {
      // the previous result, if any, stays
      if (alive.current) cb.current(errorText(e), true);
    } finally {
      if (alive.current) setRunning(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void run();
    return () => {
      alive.current = false;
    };
  }, [run]);

  return (
    <div className="checks-page checklist-page">
      <div className="ck-head">
        <div className="ck-titles">
          <h1>{uiText('Checklist')}</h1>
          <p className="muted">
            {uiText(
              "Vérifications avant l'envoi : destinataires, expéditeur, objet, message, liens, crédit. Elles sont refaites avant chaque envoi.",
            )}
          </p>
        </div>
        <button className="btn" disabled={running} onClick={() => void run()}>
          <RefreshCw size={15} className={running ? 'spin' : undefined} />
          {uiText('Vérifier à nouveau')}
        </button>
      </div>
      {!result ? (
        <div className="ck-empty">
          <LoaderCircle size={40} className="spin" />
          <span className="muted">{uiText('Vérification de la campagne…')}</span>
        </div>
      ) : (
        <div className="ck-result">
          <SummaryLine result={result} />
          {!result.online && (
            <div className="banner warn">{uiText("Hors connexion : les points qui demandent l'API ne sont pas vérifiés.")}</div>
          )}
          <PointList items={result.items} onFix={onFix} />
        </div>
      )}
    </div>
  );
}
