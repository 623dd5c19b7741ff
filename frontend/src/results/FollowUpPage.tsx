// "Assistant de relance": a new campaign for chosen reaction groups of a sending, counted by the
// core before the shell creates it in place of this one.
import { TriangleAlert } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText, followupCount } from '../bridge';
import { pluralText, richText, uiText } from '../text';
import { FOLLOW_GROUPS, type FollowGroup } from './model';
import { NoResults, PageHead, RefreshButton, SendingChooser } from './parts';
import { onPreset, takeFollowUpPreset } from './presets';
import { useResults, type ResultsServices } from './useResults';
import { useQuery } from '../ui/useQuery';

export interface FollowUpArgs {
  sending: number | null;
  segments: FollowGroup[];
  keepMessage: boolean;
}

export interface FollowUpPageProps extends ResultsServices {
  createFollowUp?(args: FollowUpArgs): Promise<void>;
}

const ORDER = FOLLOW_GROUPS.map((g) => g.key);


export function FollowUpPage(props: FollowUpPageProps) {
  const results = useResults(props, true);
  const [start] = useState(takeFollowUpPreset);
  const [sending, setSending] = useState<number | null>(start?.sending ?? null);
  const [segments, setSegments] = useState<FollowGroup[]>(start?.segments ?? ['unopened']);
  const [keepMessage, setKeepMessage] = useState(true);
  const [creating, setCreating] = useState(false);

  useEffect(
    () =>
      onPreset(() => {
        const p = takeFollowUpPreset();
        if (!p) return;
        setSending(p.sending);
        setSegments(p.segments);
      }),
    [],
  );

  const ready = results.send !== null && results.sendings.length > 0;
  const args: FollowUpArgs = { sending, segments, keepMessage };
  const key = JSON.stringify([ready, results.reload, args]);
  const counted = useQuery(ready && segments.length > 0 ? () => followupCount(args) : null, key, { reset: true });
  const error = counted.error === null ? null : errorText(counted.error);
  const count = counted.data === null || error !== null ? null : Number(counted.data) || 0;

  const title = uiText('Assistant de relance');
  const subtitle = uiText('Une nouvelle campagne pour écrire de nouveau à une partie des destinataires de celle-ci.');
  if (results.send === null || results.sendings.length === 0)
    return <NoResults reading={results.send === null} title={title} subtitle={subtitle} />;

  const toggle = (g: FollowGroup) => {
    const on = new Set(segments);
    if (on.has(g)) on.delete(g);
    else on.add(g);
    setSegments(ORDER.filter((k) => on.has(k)));
  };
  const create = async () => {
    if (!props.createFollowUp) return;
    setCreating(true);
    try {
      await props.createFollowUp(args);
    } finally {
      setCreating(false);
    }
  };

  const countText =
    error !== null ? uiText('Compte impossible') : count === null ? '…' : pluralText(count, '{n} destinataire', '{n} destinataires');
  return (
    <div className="results-page">
      <PageHead title={title} subtitle={subtitle} refreshedAt={results.send.eventsRefreshedAt}>
        <RefreshButton busy={results.busy} onClick={() => void results.refresh()} />
      </PageHead>
      <div className="rs-cards">
        <section className="card">
          <h2>{uiText('Destinataires à relancer')}</h2>
          {results.sendings.length >= 2 && (
            <div className="rs-among">
              {richText('Parmi {sendings}', {
                sendings: <SendingChooser sendings={results.sendings} value={sending} onChange={setSending} />,
              })}
            </div>
          )}
          <div className="rs-groups">
            {FOLLOW_GROUPS.map((g) => (
              <label key={g.key} className="rs-check" title={uiText(g.tooltip)}>
                <input type="checkbox" checked={segments.includes(g.key)} onChange={() => toggle(g.key)} />
                {uiText(g.label)}
              </label>
            ))}
          </div>
          <p className="small dim">
            {uiText(
              'Les désabonnés, les plaintes et les NPAI ne sont jamais relancés. Sans consentement au suivi, une ouverture n\'est pas mesurée : un « non ouvreur » peut avoir lu le message.',
            )}
          </p>
        </section>
        <section className="card">
          <h2>{uiText('Nouvelle campagne')}</h2>
          <label className="rs-check">
            <input type="checkbox" checked={keepMessage} onChange={(e) => setKeepMessage(e.target.checked)} />
            {uiText('Reprendre le message (expéditeur, objet et contenu), à adapter ensuite')}
          </label>
          <p className="small dim">
            {uiText(
              'La relance est une copie de cette campagne, réduite aux destinataires choisis, sans historique ni résultats ; elle garde les colonnes, les filtres et la liste des désabonnés. Elle s\'ouvre à la place de celle-ci, qui est enregistrée d\'abord si besoin.',
            )}
          </p>
          <div className="rs-create">
            <b className="rs-followup-count">{segments.length === 0 ? '' : countText}</b>
            <span className="spacer" />
            <button
              className="btn btn-primary"
              disabled={!count || creating || !props.createFollowUp}
              onClick={() => void create()}
            >
              {uiText('Créer la campagne de relance')}
            </button>
          </div>
        </section>
        {error !== null && (
          <div className="banner warn rs-banner">
            <TriangleAlert size={15} className="ico-warn" />
            <span>{error}</span>
          </div>
        )}
      </div>
    </div>
  );
}
