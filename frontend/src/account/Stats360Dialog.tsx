// "Vizorude 360°": every campaign of the account over a period, with its rates, the trends of the
// ticked ones, their report, the people who reacted to them, and the highlighting of those people
// (or of the others) in the open campaign.
import { ExternalLink, Loader2, Orbit } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  apiStats360,
  apiStats360Reactors,
  apiStats360Report,
  errorText,
  openUrl,
  pickExportPath,
  stats360Export,
  stats360Highlight,
} from '../bridge';
import type { DocInfo, Reaction, Stats360Campaign, Stats360ReactorsReply } from '../bridge/generated';
import { formatDate, formatDateTime } from '../dates';
import { HIGHLIGHT_CODES, highlightColour, highlightName } from '../recipients/states';
import { NumberField } from '../sending/NumberField';
import { formatNumber, isPlural, pluralText, richText, uiText } from '../text';
import { showNotice } from '../ui/notice';
import { AccountDialog } from './AccountDialog';
import { TrendChart } from './TrendChart';
import './stats360.css';
import {
  PERIODS,
  RATES,
  TREND_RATES,
  chartPoints,
  formatRate,
  listed as listCampaigns,
  nextSort,
  rateDetail,
  rateOf,
  sourceLabel,
  type SortKey,
  type SortState,
} from './stats360';

export interface Stats360DialogProps {
  /** The open campaign's information, or null when none is open. */
  info: DocInfo | null;
  applyInfo(info: DocInfo): void;
  onClose(): void;
}

const SAMPLE_SHOWN = 100;

export function Stats360Dialog({ info, applyInfo, onClose }: Stats360DialogProps) {
  const [months, setMonths] = useState(12);
  const [campaigns, setCampaigns] = useState<Stats360Campaign[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [minRecipients, setMinRecipients] = useState(0);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [sort, setSort] = useState<SortState>({ key: 'lastAt', desc: true });
  const [reactors, setReactors] = useState<{ key: string; reply: Stats360ReactorsReply } | null>(null);
  const [reading, setReading] = useState(false);
  const [readError, setReadError] = useState<string | null>(null);
  const [reacted, setReacted] = useState<'yes' | 'no'>('yes');
  const [reaction, setReaction] = useState<Reaction>('any');
  const [colour, setColour] = useState(5);
  const [busy, setBusy] = useState(false);
  const sequence = useRef(0);

  const read = useCallback(async (period: number) => {
    const mine = ++sequence.current;
    setLoading(true);
    setError(null);
    try {
      const reply = await apiStats360(period);
      if (mine !== sequence.current) return;
      setCampaigns(reply.campaigns);
      setTicked(new Set(reply.campaigns.map((c) => c.id)));
      setReactors(null);
    } catch (e) {
      if (mine === sequence.current) setError(errorText(e));
    } finally {
      if (mine === sequence.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void read(months);
  }, [read, months]);

  const shown = useMemo(
    () => (campaigns ? listCampaigns(campaigns, search, minRecipients, sort) : []),
    [campaigns, search, minRecipients, sort],
  );
  const chosen = shown.filter((c) => ticked.has(c.id));
  const chosenKey = chosen.map((c) => c.id).join(',');
  const stale = !!reactors && reactors.key !== chosenKey;
  const filtered = !!campaigns && shown.length < campaigns.length;
  const allTicked = shown.length > 0 && shown.every((c) => ticked.has(c.id));
  const sendingsToRead = chosen.reduce((n, c) => n + c.sendings.length, 0);

  const toggle = (id: string) =>
    setTicked((t) => {
      const next = new Set(t);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const toggleAll = () =>
    setTicked((t) => {
      const next = new Set(t);
      for (const c of shown) {
        if (allTicked) next.delete(c.id);
        else next.add(c.id);
      }
      return next;
    });

  const readReactors = async () => {
    const key = chosenKey;
    setReading(true);
    setReadError(null);
    try {
      const reply = await apiStats360Reactors(chosen.map((c) => c.id));
      setReactors({ key, reply });
    } catch (e) {
      setReadError(errorText(e));
    } finally {
      setReading(false);
    }
  };

  const report = async (c: Stats360Campaign) => {
    try {
      await openUrl(await apiStats360Report(c.id));
    } catch (e) {
      showNotice(errorText(e), true);
    }
  };

  const exportList = async (what: 'campaigns' | 'reactors') => {
    const path = await pickExportPath(
      'csv',
      what === 'campaigns' ? uiText('Vizorude 360 - campagnes') : uiText('Vizorude 360 - ouvreurs et cliqueurs'),
    );
    if (path === null) return;
    setBusy(true);
    try {
      const r = await stats360Export(path, what, what === 'campaigns' ? shown.map((c) => c.id) : null);
      showNotice(uiText('Exporté : {path}', { path: r.path }));
    } catch (e) {
      showNotice(errorText(e), true);
    } finally {
      setBusy(false);
    }
  };

  const highlight = async () => {
    setBusy(true);
    try {
      const r = await stats360Highlight(colour, reaction, reacted === 'yes');
      applyInfo(r.info);
      const name = highlightName(colour, r.info.highlightLabels);
      showNotice(
        r.highlighted === 0
          ? uiText('Aucun destinataire de la campagne ouverte ne correspond.')
          : pluralText(
              r.highlighted,
              '{n} destinataire de la campagne ouverte surligné en « {name} ». Annuler (Ctrl+Z) le défait.',
              '{n} destinataires de la campagne ouverte surlignés en « {name} ». Annuler (Ctrl+Z) le défait.',
              { name },
            ),
        true,
      );
    } catch (e) {
      showNotice(errorText(e), true);
    } finally {
      setBusy(false);
    }
  };

  const header = (key: SortKey, label: string, tip?: string, num = true) => (
    <th className={num ? 'num' : undefined} title={tip}>
      <button className="s360-sort" onClick={() => setSort((s) => nextSort(s, key))}>
        {label}
        {sort.key === key && (sort.desc ? ' ▾' : ' ▴')}
      </button>
    </th>
  );

  const r = reactors?.reply;
  return (
    <AccountDialog
      icon={Orbit}
      title={uiText('Vizorude 360° : toutes les campagnes du compte')}
      label={uiText('Vizorude 360°')}
      wide
      className="s360-dialog"
      canClose={!busy}
      onClose={onClose}
      footer={
        <>
          {campaigns && (
            <span className="small muted">
              {pluralText(chosen.length, '{n} campagne cochée sur {total}', '{n} campagnes cochées sur {total}', {
                total: formatNumber(shown.length),
              })}
            </span>
          )}
          <span className="spacer" />
          <button className="btn btn-primary" disabled={busy} onClick={onClose}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <div className="s360-toolbar">
        <select
          aria-label={uiText('Période')}
          title={uiText('Période')}
          value={months}
          disabled={loading}
          onChange={(e) => setMonths(Number(e.target.value))}
        >
          {PERIODS.map((p) => (
            <option key={p.months} value={p.months}>
              {uiText(p.label)}
            </option>
          ))}
        </select>
        <input
          type="search"
          placeholder={uiText('Rechercher une campagne')}
          aria-label={uiText('Rechercher une campagne')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <label className="s360-min">
          {richText('Au moins {field} destinataires', {
            field: (
              <NumberField
                value={minRecipients}
                min={0}
                label={uiText('Nombre minimal de destinataires')}
                onCommit={setMinRecipients}
              />
            ),
          })}
        </label>
        <span className="spacer" />
        <button className="btn" onClick={() => void read(months)}>
          {loading && <Loader2 size={14} className="spin" />}
          {uiText('Actualiser')}
        </button>
        <button className="btn" disabled={busy || shown.length === 0} onClick={() => void exportList('campaigns')}>
          {uiText('Exporter la liste')}
        </button>
      </div>
      {filtered && campaigns && (
        <div className="info-banner s360-filter">
          <span>
            {richText(
              !isPlural(shown.length)
                ? '{filter} : {n} campagne affichée sur {total}.'
                : '{filter} : {n} campagnes affichées sur {total}.',
              {
                filter: <b>{uiText('Filtre actif')}</b>,
                n: formatNumber(shown.length),
                total: formatNumber(campaigns.length),
              },
            )}
          </span>
          <button
            className="btn btn-small"
            onClick={() => {
              setSearch('');
              setMinRecipients(0);
            }}
          >
            {uiText('Afficher tout')}
          </button>
        </div>
      )}
      <p className="acc-note">
        {uiText(
          "Les campagnes envoyées depuis ce logiciel, l'application web ou l'API, avec leurs résultats. Cochez celles à comparer : les courbes suivent leur évolution, et leurs ouvreurs et cliqueurs peuvent être retrouvés dans la campagne ouverte.",
        )}
      </p>
      {error && <div className="alert">{error}</div>}
      {campaigns === null ? (
        loading && (
          <p className="muted">
            <Loader2 size={14} className="spin" /> {uiText('Lecture des campagnes…')}
          </p>
        )
      ) : campaigns.length === 0 ? (
        <p className="muted">{uiText('Aucune campagne sur cette période.')}</p>
      ) : (
        <>
          <div className="s360-charts">
            {TREND_RATES.map((rate) => (
              <TrendChart key={rate.key} rate={rate} points={chartPoints(chosen, rate.key)} />
            ))}
          </div>
          <div className="s360-table-wrap">
            <table className="acc-table s360-table">
              <thead>
                <tr>
                  <th>
                    <input type="checkbox" aria-label={uiText('Tout cocher')} checked={allTicked} onChange={toggleAll} />
                  </th>
                  {header('name', uiText('Campagne'), undefined, false)}
                  {header('lastAt', uiText('Dernier envoi'), uiText('Date du dernier envoi (tranche) de la campagne'), false)}
                  {header('sendings', uiText('Envois'), uiText("Nombre d'envois (tranches)"))}
                  {header('recipients', uiText('Destinataires'))}
                  {RATES.map((rate) => header(rate.key, uiText(rate.label), uiText(rate.tip)))}
                  <th />
                </tr>
              </thead>
              <tbody>
                {shown.map((c) => (
                  <tr key={c.id} className={ticked.has(c.id) ? 'selected' : undefined} data-campaign={c.id}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={uiText('Cocher {name}', { name: c.name })}
                        checked={ticked.has(c.id)}
                        onChange={() => toggle(c.id)}
                      />
                    </td>
                    <td>
                      <b>{c.name}</b>
                      {c.source && <span className="small muted"> · {sourceLabel(c.source)}</span>}
                    </td>
                    <td
                      className="nowrap"
                      title={
                        c.firstAt && c.firstAt !== c.lastAt
                          ? uiText('Premier envoi : {date}', { date: formatDate(c.firstAt, 'medium') })
                          : undefined
                      }
                    >
                      {formatDate(c.lastAt, 'medium')}
                    </td>
                    <td className="num">{formatNumber(c.sendings.length)}</td>
                    <td className="num">{formatNumber(c.recipients)}</td>
                    {RATES.map((rate) => {
                      const v = rateOf(c, rate.key);
                      return (
                        <td key={rate.key} className="num" title={rateDetail(c, rate.key)}>
                          {v === null && rate.key === 'open' ? (
                            <span className="muted nowrap">{uiText('non mesuré')}</span>
                          ) : (
                            formatRate(v)
                          )}
                        </td>
                      );
                    })}
                    <td className="acc-act">
                      <button
                        className="icon-btn"
                        title={uiText('Ouvrir le rapport dans le navigateur')}
                        aria-label={uiText('Rapport de {name}', { name: c.name })}
                        onClick={() => void report(c)}
                      >
                        <ExternalLink size={15} />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <section className="s360-reactors">
            <div className="s360-reactors-head">
              <h3>{uiText('Ouvreurs et cliqueurs des campagnes cochées')}</h3>
              <button className="btn" disabled={reading || chosen.length === 0} onClick={() => void readReactors()}>
                {reactors && !stale
                  ? uiText('Relire ({n})', { n: formatNumber(chosen.length) })
                  : uiText('Lire les réactions ({n})', { n: formatNumber(chosen.length) })}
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
                {pluralText(
                  sendingsToRead,
                  'Lecture des ouvertures et des clics de {n} envoi…',
                  'Lecture des ouvertures et des clics de {n} envois…',
                )}
              </p>
            )}
            {readError && <div className="alert">{readError}</div>}
            {r && (
              <>
                {stale && (
                  <div className="alert">
                    {uiText('Les campagnes cochées ont changé : relisez les réactions pour les prendre en compte.')}
                  </div>
                )}
                <p className="s360-summary">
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
                    onChange={(e) => setReacted(e.target.value as 'yes' | 'no')}
                  >
                    <option value="yes">{uiText('ont')}</option>
                    <option value="no">{uiText("n'ont pas")}</option>
                  </select>
                  <select
                    aria-label={uiText('Réaction')}
                    value={reaction}
                    onChange={(e) => setReaction(e.target.value as Reaction)}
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
                          onClick={() => setColour(code)}
                        />
                      );
                    })}
                  </span>
                  <button
                    className="btn btn-primary"
                    disabled={busy || !info || stale}
                    title={!info ? uiText("Ouvrez d'abord une campagne") : undefined}
                    onClick={() => void highlight()}
                  >
                    {uiText('Surligner')}
                  </button>
                  <button className="btn" disabled={busy} onClick={() => void exportList('reactors')}>
                    {uiText('Exporter les personnes')}
                  </button>
                </div>
                {!info && <p className="small muted">{uiText('Ouvrez une campagne pour y surligner ces personnes.')}</p>}
                {reacted === 'no' && (
                  <p className="small muted">
                    {uiText("« N'ont pas » compte aussi les destinataires qui n'ont reçu aucune de ces campagnes.")}
                  </p>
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
                    {uiText("Les 100 réactions les plus récentes ; l'export contient les {n} personnes.", {
                      n: formatNumber(r.people),
                    })}
                  </p>
                )}
              </>
            )}
          </section>
        </>
      )}
    </AccountDialog>
  );
}
