// "Événements": the tracking events one by one, latest first, filtered by kind, address and link.
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { eventsPage } from '../bridge';
import { formatDateTime } from '../dates';
import { pluralText, uiText } from '../text';
import { EVENT_KINDS, kindLabel, linkName, PAGE_LIMIT, QUERY_DELAY_MS, toggleKind } from './model';
import { NoResults, PageHead, PagerBar, RefreshButton, restarter, SendingChooser } from './parts';
import { onPreset, takeEventsPreset } from './presets';
import { useResultsQuery } from './useResultsQuery';
import { useResults, type ResultsServices } from './useResults';

export function EventsPage(props: ResultsServices) {
  const results = useResults(props, true);
  const [start] = useState(takeEventsPreset);
  const [sending, setSending] = useState<number | null>(null);
  const [types, setTypes] = useState<string[]>([]);
  const [email, setEmail] = useState(start?.email ?? '');
  const [url, setUrl] = useState<string | null>(start?.url ?? null);
  const [offset, setOffset] = useState(0);

  // New filters handed over while the page shows start it again from them.
  useEffect(
    () =>
      onPreset(() => {
        const next = takeEventsPreset();
        if (!next) return;
        setEmail(next.email);
        setUrl(next.url);
        setTypes([]);
        setSending(null);
        setOffset(0);
      }),
    [],
  );

  const restart = restarter(setOffset);

  const query = { sending, types, email, url, offset, limit: PAGE_LIMIT };
  const page = useResultsQuery(results, props, eventsPage, query, QUERY_DELAY_MS);

  const title = uiText('Événements');
  const subtitle = uiText('Ouvertures, clics, désabonnements et NPAI, du plus récent au plus ancien.');
  if (results.send === null || results.sendings.length === 0)
    return <NoResults reading={results.send === null} title={title} subtitle={subtitle} />;

  const total = page?.total ?? 0;
  return (
    <div className="results-page">
      <PageHead title={title} subtitle={subtitle} refreshedAt={results.send.eventsRefreshedAt}>
        <SendingChooser sendings={results.sendings} value={sending} onChange={restart(setSending)} />
        <RefreshButton busy={results.busy} onClick={() => void results.refresh()} />
      </PageHead>
      <div className="rs-segments">
        {EVENT_KINDS.map((k) => (
          <button
            key={k.kind}
            aria-pressed={types.includes(k.kind)}
            className={`rs-segment${types.includes(k.kind) ? ' on' : ''}`}
            onClick={() => restart(setTypes)(toggleKind(types, k.kind))}
          >
            {uiText(k.chip)}
          </button>
        ))}
      </div>
      <div className="rs-bar">
        <input
          className="rs-search"
          type="search"
          spellCheck={false}
          placeholder={uiText('Adresse contenant…')}
          value={email}
          onChange={(e) => restart(setEmail)(e.target.value)}
        />
        {url !== null && (
          <span className="rs-link-chip" title={url}>
            <span className="rs-link-text">{uiText('Lien : {url}', { url })}</span>
            <button
              className="icon-btn"
              aria-label={uiText('Retirer le filtre sur le lien')}
              title={uiText('Retirer le filtre sur le lien')}
              onClick={() => restart(setUrl)(null)}
            >
              <X size={12} />
            </button>
          </span>
        )}
        <span className="spacer" />
        <b className="small">{page ? pluralText(total, '{n} événement', '{n} événements') : ''}</b>
      </div>
      <div className="rs-table-box">
        <table className="rs-table">
          <thead>
            <tr>
              <th>{uiText('Date')}</th>
              <th>{uiText('E-mail')}</th>
              <th>{uiText('Type')}</th>
              <th>{uiText('Lien ou détail')}</th>
              <th>{uiText('Logiciel')}</th>
              <th>{uiText('Système')}</th>
              <th>{uiText('Pays')}</th>
            </tr>
          </thead>
          <tbody>
            {(page?.rows ?? []).map((r, i) => (
              <tr key={`${offset + i}`}>
                <td className="rs-nowrap">{formatDateTime(r.at, 'short', r.at)}</td>
                <td>
                  <button className="btn-link" title={uiText('Ses événements seulement')} onClick={() => restart(setEmail)(r.email)}>
                    {r.email}
                  </button>
                </td>
                <td className="rs-nowrap">{kindLabel(r.kind)}</td>
                <td className="rs-detail" title={r.kind === 'click' ? r.url : (r.reason ?? '')}>
                  <div className="rs-cut">
                    {r.kind === 'click' ? (
                      <button className="btn-link" title={uiText('Les clics sur ce lien seulement')} onClick={() => restart(setUrl)(r.url)}>
                        {linkName(r.url, r.linkType)}
                      </button>
                    ) : (
                      (r.reason ?? '')
                    )}
                  </div>
                </td>
                <td>{r.tool ?? ''}</td>
                <td>{r.os ?? ''}</td>
                <td>{r.country ?? ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {page && page.rows.length === 0 && <div className="rs-none muted">{uiText('Aucun événement.')}</div>}
      </div>
      <PagerBar offset={offset} total={total} onOffset={setOffset} />
      <p className="small dim rs-foot">
        {uiText('Les ouvertures ne sont mesurées que pour les destinataires qui y ont consenti ; les clics le sont pour tous.')}
      </p>
    </div>
  );
}
