// Step 3: the checks the core makes before any sending, run on opening and on demand.
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { useRef } from 'react';
import { checklistRun, errorText } from '../bridge';
import { uiText } from '../text';
import { PointList, SummaryLine } from './PointList';
import type { ChecklistReply } from './points';
import { useQuery } from '../ui/useQuery';

export interface ChecklistPageProps {
  onFix(key: string): void;
  onToast(text: string, long?: boolean): void;
  /** Each result, so that the step badge counts what the header counts. */
  onChecked?(result: ChecklistReply): void;
}

export function ChecklistPage({ onFix, onToast, onChecked }: ChecklistPageProps) {
  const cb = useRef(onToast);
  cb.current = onToast;
  const checked = useRef(onChecked);
  checked.current = onChecked;
  // The previous result, if any, stays while the checks run again or when they fail.
  const query = useQuery(() => checklistRun(null), 'checklist', {
    onAnswer: (r) => checked.current?.(r),
    onFail: (e) => cb.current(errorText(e), true),
  });
  const result = query.data;
  const running = query.pending;
  const run = query.again;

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
