// The 360° dialog's people who reacted to the ticked campaigns: reading them, their summary, the
// highlighting of them (or of the others) in the open campaign, and the most recent of them.
import { useEffect, useRef, type Dispatch } from 'react';
import { Loader2 } from 'lucide-react';
import type { DocInfo, Reaction } from '../../bridge/generated';
import { formatDateTime } from '../../dates';
import { HIGHLIGHT_CODES, highlightColour, highlightName } from '../../recipients/states';
import { formatNumber, isPlural, pluralText, richText, uiText } from '../../text';
import type { Stats360Action, Stats360State } from './stats360State';

const SAMPLE_SHOWN = 100;

export interface ReactorsPanelProps {
  state: Stats360State;
  dispatch: Dispatch<Stats360Action>;
  info: DocInfo | null;
  chosenCount: number;
  sendingsToRead: number;
  /** The reactions read are for other campaigns than the ticked ones. */
  stale: boolean;
  onRead(): void;
  onHighlight(): void;
  onExport(): void;
}

export function ReactorsPanel({ state, dispatch, info, chosenCount, sendingsToRead, stale, onRead, onHighlight, onExport }: ReactorsPanelProps) {
  const { reactors, reading, readError, reacted, reaction, colour, busy } = state;
  const r = reactors?.reply;
  // The answer is drawn under the campaigns' table, below the fold of a small screen: each new
  // one is brought into view.
  const summary = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (r) summary.current?.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
  }, [r]);
  return (
    <section className="s360-reactors">
      <div className="s360-reactors-head">
        <h3>{uiText('Ouvreurs et cliqueurs des campagnes cochées')}</h3>
        <button className="btn" disabled={reading || chosenCount === 0} onClick={onRead}>
          {reactors && !stale
            ? uiText('Relire ({n})', { n: formatNumber(chosenCount) })
            : uiText('Lire les réactions ({n})', { n: formatNumber(chosenCount) })}
        </button>
      </div>
      <p className="acc-note">
        {uiText(
          "Qui a ouvert ou cliqué au moins une des campagnes cochées : un engagement simple, pour surligner ses fidèles dans la campagne ouverte, ou au contraire ceux qui ne réagissent plus. Depuis la décision de la CNIL de 2026, les ouvertures ne sont mesurées que pour les destinataires qui y consentent : un contact sans réaction n'est donc pas forcément un contact qui ne lit pas. Les clics, eux, sont toujours mesurés.",
        )}
      </p>
      {reading && (
        <p className="muted">
          <Loader2 size={14} className="spin" />{' '}
          {pluralText(sendingsToRead, 'Lecture des ouvertures et des clics de {n} envoi…', 'Lecture des ouvertures et des clics de {n} envois…')}
        </p>
      )}
      {readError && <div className="alert">{readError}</div>}
      {r && (
        <>
          {stale && <div className="alert">{uiText('Les campagnes cochées ont changé : relisez les réactions pour les prendre en compte.')}</div>}
          <p className="s360-summary" ref={summary}>
            {richText(
              !isPlural(r.people)
                ? '{people} personne a réagi à au moins une des {campaigns} : {openers}, {clickers}.'
                : '{people} personnes ont réagi à au moins une des {campaigns} : {openers}, {clickers}.',
              {
                people: <b>{formatNumber(r.people)}</b>,
                campaigns: pluralText(r.campaigns.length, '{n} campagne', '{n} campagnes'),
                openers: pluralText(r.openers, '{n} ouvreur', '{n} ouvreurs'),
                clickers: pluralText(r.clickers, '{n} cliqueur', '{n} cliqueurs'),
              },
            )}
          </p>
          <div className="s360-highlight">
            <span>{uiText('Surligner dans la campagne ouverte ceux qui')}</span>
            <select
              aria-label={uiText('Ont réagi ou non')}
              value={reacted}
              onChange={(e) => dispatch({ type: 'reactedChosen', reacted: e.target.value as 'yes' | 'no' })}
            >
              <option value="yes">{uiText('ont')}</option>
              <option value="no">{uiText("n'ont pas")}</option>
            </select>
            <select
              aria-label={uiText('Réaction')}
              value={reaction}
              onChange={(e) => dispatch({ type: 'reactionChosen', reaction: e.target.value as Reaction })}
            >
              <option value="any">{uiText('ouvert ou cliqué')}</option>
              <option value="clicked">{uiText('cliqué')}</option>
              <option value="opened">{uiText('ouvert')}</option>
            </select>
            <span>{uiText('en')}</span>
            <span className="s360-swatches" role="radiogroup" aria-label={uiText('Couleur de surlignage')}>
              {HIGHLIGHT_CODES.map((code) => {
                const name = highlightName(code, info?.highlightLabels);
                return (
                  <button
                    key={code}
                    role="radio"
                    aria-checked={colour === code}
                    className={`s360-swatch${colour === code ? ' on' : ''}`}
                    style={{ background: highlightColour(code) }}
                    title={name}
                    aria-label={name}
                    onClick={() => dispatch({ type: 'colourChosen', colour: code })}
                  />
                );
              })}
            </span>
            <button
              className="btn btn-primary"
              disabled={busy || !info || stale}
              title={!info ? uiText("Ouvrez d'abord une campagne") : undefined}
              onClick={onHighlight}
            >
              {uiText('Surligner')}
            </button>
            <button className="btn" disabled={busy} onClick={onExport}>
              {uiText('Exporter les personnes')}
            </button>
          </div>
          {!info && <p className="small muted">{uiText('Ouvrez une campagne pour y surligner ces personnes.')}</p>}
          {reacted === 'no' && (
            <p className="small muted">{uiText("« N'ont pas » compte aussi les destinataires qui n'ont reçu aucune de ces campagnes.")}</p>
          )}
          {r.sample.length > 0 && (
            <table className="acc-table s360-people">
              <thead>
                <tr>
                  <th>{uiText('Adresse')}</th>
                  <th className="num">{uiText('Campagnes ouvertes')}</th>
                  <th className="num">{uiText('Campagnes cliquées')}</th>
                  <th>{uiText('Dernière réaction')}</th>
                </tr>
              </thead>
              <tbody>
                {r.sample.slice(0, SAMPLE_SHOWN).map((p) => (
                  <tr key={p.email}>
                    <td>{p.email}</td>
                    <td className="num">{p.opened ? formatNumber(p.opened) : ''}</td>
                    <td className="num">{p.clicked ? formatNumber(p.clicked) : ''}</td>
                    <td className="nowrap">{formatDateTime(p.lastAt, 'short')}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {r.people > SAMPLE_SHOWN && (
            <p className="small muted">
              {uiText("Les 100 réactions les plus récentes ; l'export contient les {n} personnes.", { n: formatNumber(r.people) })}
            </p>
          )}
        </>
      )}
    </section>
  );
}
