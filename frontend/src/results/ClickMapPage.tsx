// "Cartographie des clics": the message drawn with each link's share of the clicks, beside the
// list of clicked links.
import { useMemo, useState } from 'react';
import { clickMap } from '../bridge';
import { MessageFrame } from '../message/MessageFrame';
import { formatNumber, pluralText, uiText } from '../text';
import { drawClickMap, shareColour, shareOf, shareText, totalClicks } from './clickmap';
import { linkName } from './model';
import { NoResults, PageHead, RefreshButton, SendingChooser } from './parts';
import { presetEvents } from './presets';
import { useResultsQuery } from './useResultsQuery';
import { useResults, type ResultsServices } from './useResults';

export interface ClickMapPageProps extends ResultsServices {
  openPage(key: string): void;
}

export function ClickMapPage(props: ClickMapPageProps) {
  const results = useResults(props, true);
  const [sending, setSending] = useState<number | null>(null);
  const [background, setBackground] = useState(false);

  const map = useResultsQuery(results, props, clickMap, sending, 0);
  const links = useMemo(() => map?.links ?? [], [map]);
  const html = map?.html ?? '';
  const drawn = useMemo(() => drawClickMap(html, links, { background }), [html, links, background]);

  const total = totalClicks(links);
  const title = uiText('Cartographie des clics');
  const subtitle = pluralText(
    total,
    '{n} clic au total. Chaque lien du message porte sa part des clics.',
    '{n} clics au total. Chaque lien du message porte sa part des clics.',
  );
  if (results.send === null || results.sendings.length === 0)
    return <NoResults reading={results.send === null} title={title} subtitle="" />;

  const showClicks = (url: string) => {
    presetEvents('', url);
    props.openPage('events');
  };

  return (
    <div className="results-page rs-fill">
      <PageHead title={title} subtitle={map ? subtitle : ''} refreshedAt={results.send.eventsRefreshedAt}>
        <SendingChooser sendings={results.sendings} value={sending} onChange={setSending} />
        <label className="rs-check">
          <input type="checkbox" checked={background} onChange={(e) => setBackground(e.target.checked)} />
          {uiText('Colorer le fond des liens')}
        </label>
        <RefreshButton busy={results.busy} onClick={() => void results.refresh()} />
      </PageHead>
      <div className="rs-map">
        <section className="card rs-links">
          <h2>{uiText('Liens')}</h2>
          {links.length === 0 ? (
            <p className="muted">{uiText('Aucun clic enregistré.')}</p>
          ) : (
            <ul>
              {links.map((l, i) => {
                const share = shareOf(l.clicks, total);
                return (
                  <li key={`${i}:${l.url}`}>
                    <span className="swatch" style={{ background: shareColour(share) }} />
                    <span className="rs-link-main">
                      <button
                        className="btn-link rs-link-text"
                        title={`${l.url}\n${uiText('Cliquez pour voir ces clics')}`}
                        onClick={() => showClicks(l.url)}
                      >
                        {linkName(l.url, l.linkType)}
                      </button>
                      <span className="small dim">
                        {pluralText(l.clicks, '{n} clic, {people} pers.', '{n} clics, {people} pers.', {
                          people: formatNumber(l.clickers),
                        })}
                      </span>
                    </span>
                    <b>{shareText(share)}</b>
                  </li>
                );
              })}
            </ul>
          )}
          <p className="small dim">
            {uiText(
              'Les liens personnalisés sont regroupés par le début de leur adresse. La page miroir et le lien de désabonnement sont présents dans tous les messages.',
            )}
          </p>
        </section>
        {drawn ? (
          <MessageFrame html={drawn} title={uiText('Message et clics')} className="rs-map-frame" />
        ) : (
          <section className="card rs-map-empty">{map && <p className="muted">{uiText('Pas de message.')}</p>}</section>
        )}
      </div>
    </div>
  );
}
