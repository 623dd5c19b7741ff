// "Résultats détaillés": one line per recipient sent to, with its opens, clicks and status, by
// segment, searched and sorted; a segment can be shown in the recipients list or followed up.
import { Eye, Flag, ListFilter, MailX, MousePointerClick, Repeat, UserMinus } from 'lucide-react';
import { useState } from 'react';
import { fullFinder } from '../recipients/finder';
import { errorText, resultsPage, viewSet } from '../bridge';
import type { DocInfo } from '../bridge/generated';
import { formatDateTime } from '../dates';
import { formatNumber, uiText } from '../text';
import { followGroupsOf, PAGE_LIMIT, QUERY_DELAY_MS, SEGMENTS, SORTS, segmentShare, type ResultRow, type ResultsPage } from './model';
import { NoResults, PageHead, PagerBar, RefreshButton, restarter, SendingChooser } from './parts';
import { presetEvents, presetFollowUp } from './presets';
import { useResultsQuery } from './useResultsQuery';
import { useResults, type ResultsServices } from './useResults';

export interface DetailedPageProps extends ResultsServices {
  info: DocInfo;
  openPage(key: string): void;
}

export function DetailedPage(props: DetailedPageProps) {
  const { info } = props;
  const results = useResults(props, true);
  const [sending, setSending] = useState<number | null>(null);
  const [segment, setSegment] = useState('all');
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState('email');
  const [offset, setOffset] = useState(0);
  // A change of criteria starts again at the first page.
  const restart = restarter(setOffset);

  const query = { sending, segment, search, sort, offset, limit: PAGE_LIMIT };
  const page = useResultsQuery<ResultsPage, typeof query>(results, props, resultsPage, query, QUERY_DELAY_MS);

  const title = uiText('Résultats détaillés');
  const subtitle = uiText("L'activité de chaque destinataire : ouvertures, clics, désabonnements, NPAI.");
  if (results.send === null || results.sendings.length === 0)
    return <NoResults reading={results.send === null} title={title} subtitle={subtitle} />;

  const counts: Record<string, number> | null = page?.segments ?? null;
  const all = counts?.all ?? 0;
  const groups = followGroupsOf(segment);
  const columns = (info.columns ?? []).slice(0, 3);

  const showInList = async () => {
    try {
      const v = info.view ?? {};
      const next = await viewSet({
        search: '',
        state: null,
        highlight: null,
        sortBy: v.sortBy ?? null,
        sortAsc: v.sortAsc ?? true,
        finder: { ...fullFinder(null), results: { segment, sending } },
      });
      props.applyInfo(next);
      props.openPage('recipients');
    } catch (e) {
      props.showNotice(errorText(e), true);
    }
  };

  return (
    <div className="results-page">
      <PageHead title={title} subtitle={subtitle} refreshedAt={results.send.eventsRefreshedAt}>
        <SendingChooser sendings={results.sendings} value={sending} onChange={restart(setSending)} />
        <RefreshButton busy={results.busy} onClick={() => void results.refresh()} />
      </PageHead>
      <div className="rs-segments" role="tablist">
        {SEGMENTS.map((s) => {
          const count = counts ? (counts[s.key] ?? 0) : null;
          const share = count === null ? null : segmentShare(s.key, count, all);
          return (
            <button
              key={s.key}
              role="tab"
              aria-selected={segment === s.key}
              className={`rs-segment${segment === s.key ? ' on' : ''}`}
              title={s.tooltip ? uiText(s.tooltip) : undefined}
              onClick={() => restart(setSegment)(s.key)}
            >
              <span>{uiText(s.label)}</span>
              <b>{count === null ? '…' : formatNumber(count)}</b>
              {share !== null && <span className="small dim">{share}</span>}
            </button>
          );
        })}
        {counts !== null && (counts.unconfirmed ?? 0) > 0 && (
          <div
            className="rs-segment rs-unconfirmed"
            title={uiText(
              "Marqués « envoyé » sans que le service ait confirmé les avoir reçus : ils ne comptent pas parmi les envoyés ni les délivrés, et ne seront pas contactés de nouveau.",
            )}
          >
            <span>{uiText('Envoi non confirmé')}</span>
            <b>{formatNumber(counts.unconfirmed)}</b>
          </div>
        )}
      </div>
      <div className="rs-bar">
        <input
          className="rs-search"
          type="search"
          spellCheck={false}
          placeholder={uiText('Rechercher une adresse')}
          value={search}
          onChange={(e) => restart(setSearch)(e.target.value)}
        />
        <span className="spacer" />
        <select aria-label={uiText('Tri')} value={sort} onChange={(e) => restart(setSort)(e.target.value)}>
          {SORTS.map((s) => (
            <option key={s.key} value={s.key}>
              {uiText(s.label)}
            </option>
          ))}
        </select>
        <button
          className="btn"
          title={uiText(
            "Filtrer la liste des destinataires sur ce groupe (pour l'exporter, le surligner…) ; ceux qui en ont été retirés n'y sont plus",
          )}
          onClick={() => void showInList()}
        >
          <ListFilter size={14} />
          {uiText('Afficher dans la liste')}
        </button>
        {groups.length > 0 && (
          <button
            className="btn"
            onClick={() => {
              presetFollowUp(sending, groups);
              props.openPage('followup');
            }}
          >
            <Repeat size={14} />
            {uiText('Relancer ce groupe')}
          </button>
        )}
      </div>
      <div className="rs-table-box">
        <table className="rs-table">
          <thead>
            <tr>
              <th>{uiText('E-mail')}</th>
              {columns.map((c) => (
                <th key={c.id}>{c.label}</th>
              ))}
              <th>{uiText('Envoyé le')}</th>
              <th>{uiText('Ouvertures')}</th>
              <th>{uiText('Clics')}</th>
              <th>{uiText('Statut')}</th>
            </tr>
          </thead>
          <tbody>
            {(page?.rows ?? []).map((r) => (
              <ResultLine
                key={r.token}
                row={r}
                columns={columns.length}
                onEvents={() => {
                  presetEvents(r.email, null);
                  props.openPage('events');
                }}
              />
            ))}
          </tbody>
        </table>
        {page && page.rows.length === 0 && <div className="rs-none muted">{uiText('Aucun destinataire dans ce groupe.')}</div>}
      </div>
      <PagerBar offset={offset} total={page?.total ?? 0} onOffset={setOffset} />
    </div>
  );
}

function ResultLine({ row, columns, onEvents }: { row: ResultRow; columns: number; onEvents(): void }) {
  const values = row.values ?? [];
  return (
    <tr title={uiText('Double-cliquez pour voir ses événements')} onDoubleClick={onEvents}>
      <td className={row.recipientId === null ? 'muted' : undefined}>
        {row.email}
        {row.recipientId === null && <span className="small"> {uiText('(retiré de la liste)')}</span>}
      </td>
      {Array.from({ length: columns }, (_, i) => (
        <td key={i}>{values[i] ?? ''}</td>
      ))}
      <td>{formatDateTime(row.sentAt, 'short')}</td>
      <td>
        {row.opens > 0 && (
          <span className="rs-count" title={uiText('Dernière : {date}', { date: formatDateTime(row.lastOpen, 'short') })}>
            <Eye size={13} className="ico-accent" />
            {formatNumber(row.opens)}
          </span>
        )}
      </td>
      <td>
        {row.clicks > 0 && (
          <span className="rs-count" title={uiText('Dernier : {date}', { date: formatDateTime(row.lastClick, 'short') })}>
            <MousePointerClick size={13} className="ico-ok" />
            {formatNumber(row.clicks)}
          </span>
        )}
      </td>
      <td className="rs-status">
        {row.bounce === 'hard' && (
          <span className="chip ko" title={uiText('NPAI (erreur définitive)')}>
            <MailX size={12} />
            {uiText('NPAI')}
          </span>
        )}
        {row.bounce && row.bounce !== 'hard' && (
          <span className="chip warn" title={uiText('Non délivré (erreur temporaire)')}>
            <MailX size={12} />
            {uiText('Temporaire')}
          </span>
        )}
        {row.unsubscribed && (
          <span className="chip" title={uiText("S'est désabonné")}>
            <UserMinus size={12} />
            {uiText('Désabonné')}
          </span>
        )}
        {row.complained && (
          <span className="chip ko" title={uiText("S'est plaint (courrier indésirable)")}>
            <Flag size={12} />
            {uiText('Plainte')}
          </span>
        )}
      </td>
    </tr>
  );
}
