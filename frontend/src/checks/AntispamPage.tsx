// Step 3, second page: the message tested against the antispam analysis of the editor's server,
// its score against the blocking threshold and the rules that raised it.
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { useMemo, type MouseEvent } from 'react';
import { antispamRun, errorText, openUrl } from '../bridge';
import { formatDateTime } from '../dates';
import { uiText } from '../text';
import {
  DEFAULT_THRESHOLD,
  cleanDescription,
  errorLeadsToMessage,
  linkAction,
  meterPercent,
  scoreText,
  verdict,
  type AntispamRule,
} from './antispam';
import { StatusIcon } from './PointList';
import { useQuery } from '../ui/useQuery';

export interface AntispamPageProps {
  onFix(key: string): void;
  onToast(text: string, long?: boolean): void;
}

const TONE_STATUS = { ok: 'ok', warn: 'warn', ko: 'error' } as const;

function RuleRow({ rule }: { rule: AntispamRule }) {
  const html = useMemo(() => (rule.description ? cleanDescription(rule.description) : ''), [rule.description]);
  return (
    <tr>
      <td className="as-note">+{scoreText(rule.note)}</td>
      <td>
        {html ? <div className="as-desc" dangerouslySetInnerHTML={{ __html: html }} /> : <div className="muted">{rule.code}</div>}
        <div className="as-code muted small">{rule.code}</div>
      </td>
    </tr>
  );
}

export function AntispamPage({ onFix, onToast }: AntispamPageProps) {
  const query = useQuery(() => antispamRun(), 'antispam');
  const result = query.data;
  const busy = query.pending;
  const error = query.error === null ? null : errorText(query.error);
  const run = query.again;

  // Links of the rules never navigate the page: the domains dialog, or the system browser.
  const onRulesClick = (e: MouseEvent<HTMLElement>) => {
    const a = (e.target as Element).closest?.('a');
    if (!a) return;
    e.preventDefault();
    const action = linkAction(a.getAttribute('href'));
    if (action.kind === 'fix') onFix(action.fix);
    else if (action.kind === 'open') openUrl(action.url).catch((err: unknown) => onToast(errorText(err), true));
  };

  const a = result?.analysis;
  const threshold = a ? a.threshold : DEFAULT_THRESHOLD;
  const v = a ? verdict(a.status) : null;
  return (
    <div className="checks-page antispam-page">
      <div className="ck-head">
        <div className="ck-titles">
          <h1>{uiText('Analyse antispam')}</h1>
          <p className="muted">
            {uiText(
              "Testez votre message pour savoir s'il risque d'arriver dans le dossier « Spam » de vos destinataires. Plus le score est bas, mieux c'est : à partir de {threshold}, l'envoi est bloqué. Chaque point relevé ci-dessous explique ce qui fait monter le score et comment le corriger.",
              { threshold: scoreText(threshold) },
            )}
          </p>
        </div>
        <button className="btn" disabled={busy} onClick={() => void run()}>
          <RefreshCw size={15} className={busy ? 'spin' : undefined} />
          {uiText('Relancer le test')}
        </button>
      </div>
      {error && (
        <div className="banner warn as-error">
          <span>{error}</span>
          {errorLeadsToMessage(error) && (
            <button className="btn btn-small" onClick={() => onFix('message')}>
              {uiText('Page Message')}
            </button>
          )}
        </div>
      )}
      {busy && !result && (
        <div className="ck-empty">
          <LoaderCircle size={40} className="spin" />
          <span className="muted">{uiText('Test du message en cours, cela peut prendre quelques secondes…')}</span>
        </div>
      )}
      {a && v && (
        <div className="ck-result">
          <div className={`as-score ${v.tone}`}>
            <StatusIcon status={TONE_STATUS[v.tone]} size={30} />
            <div className="as-score-text">
              <div>
                <b>{uiText('Score {score}', { score: scoreText(a.score) })}</b>{' '}
                <span className="muted">{uiText('/ seuil {threshold}', { threshold: scoreText(a.threshold) })}</span>
              </div>
              <div>{v.text}</div>
              <div className="as-meter" role="meter" aria-valuemin={0} aria-valuemax={100} aria-valuenow={meterPercent(a.score, a.threshold)}>
                <div style={{ width: `${meterPercent(a.score, a.threshold)}%` }} />
              </div>
            </div>
          </div>
          {a.rules.length === 0 ? (
            <p className="as-none">{uiText('Aucune règle ne pénalise le message.')}</p>
          ) : (
            <table className="as-rules" onClick={onRulesClick}>
              <thead>
                <tr>
                  <th>{uiText('Points')}</th>
                  <th>{uiText('Ce qui fait monter le score')}</th>
                </tr>
              </thead>
              <tbody>
                {a.rules.map((r, i) => (
                  <RuleRow key={`${r.code}-${i}`} rule={r} />
                ))}
              </tbody>
            </table>
          )}
          <p className="muted small">{uiText('Analysé le {date}.', { date: formatDateTime(result!.at) })}</p>
        </div>
      )}
    </div>
  );
}
