// "Vizorude 360°": every campaign of the account over a period, with its rates, the trends of the
// ticked ones, their report, the people who reacted to them, and the highlighting of those people
// (or of the others) in the open campaign.
import { Loader2, Orbit } from 'lucide-react';
import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import {
  apiStats360,
  apiStats360Reactors,
  apiStats360Report,
  errorText,
  openUrl,
  pickExportPath,
  stats360Export,
  stats360Highlight,
} from '../../bridge';
import type { DocInfo, Stats360Campaign } from '../../bridge/generated';
import { highlightName } from '../../recipients/states';
import { formatNumber, pluralText, uiText } from '../../text';
import { showNotice } from '../../ui/notice';
import { AccountDialog } from '../AccountDialog';
import { TrendChart } from '../TrendChart';
import '../stats360.css';
import { TREND_RATES, chartPoints, listed as listCampaigns } from '../stats360';
import { CampaignsTable } from './CampaignsTable';
import { ReactorsPanel } from './ReactorsPanel';
import { initialStats360, reduceStats360 } from './stats360State';
import { Stats360Toolbar } from './Stats360Toolbar';

export interface Stats360DialogProps {
  /** The open campaign's information, or null when none is open. */
  info: DocInfo | null;
  applyInfo(info: DocInfo): void;
  onClose(): void;
}

export function Stats360Dialog({ info, applyInfo, onClose }: Stats360DialogProps) {
  const [state, dispatch] = useReducer(reduceStats360, initialStats360);
  const { months, campaigns, error, loading, search, minRecipients, ticked, sort, reactors, reacted, reaction, colour, busy } = state;
  const sequence = useRef(0);

  // Only the answer of the latest period asked is shown.
  const read = useCallback(async (period: number) => {
    const mine = ++sequence.current;
    dispatch({ type: 'readStarted' });
    try {
      const reply = await apiStats360(period);
      if (mine !== sequence.current) return;
      dispatch({ type: 'campaignsRead', campaigns: reply.campaigns, testSendings: reply.testSendings ?? 0 });
    } catch (e) {
      if (mine === sequence.current) dispatch({ type: 'readFailed', error: errorText(e) });
    } finally {
      if (mine === sequence.current) dispatch({ type: 'readEnded' });
    }
  }, []);

  useEffect(() => {
    void read(months);
  }, [read, months]);

  const shown = useMemo(() => (campaigns ? listCampaigns(campaigns, search, minRecipients, sort) : []), [campaigns, search, minRecipients, sort]);
  const chosen = shown.filter((c) => ticked.has(c.id));
  const chosenKey = chosen.map((c) => c.id).join(',');
  const stale = !!reactors && reactors.key !== chosenKey;
  const sendingsToRead = chosen.reduce((n, c) => n + c.sendings.length, 0);

  const readReactors = async () => {
    const key = chosenKey;
    dispatch({ type: 'reactorsAsked' });
    try {
      dispatch({ type: 'reactorsRead', key, reply: await apiStats360Reactors(chosen.map((c) => c.id)) });
    } catch (e) {
      dispatch({ type: 'reactorsFailed', error: errorText(e) });
    }
  };

  const report = async (c: Stats360Campaign) => {
    try {
      await openUrl(await apiStats360Report(c.id));
    } catch (e) {
      showNotice(errorText(e), true);
    }
  };

  const busyWhile = async (action: () => Promise<void>) => {
    dispatch({ type: 'busy', on: true });
    try {
      await action();
    } catch (e) {
      showNotice(errorText(e), true);
    } finally {
      dispatch({ type: 'busy', on: false });
    }
  };

  const exportList = async (what: 'campaigns' | 'reactors') => {
    const path = await pickExportPath('csv', what === 'campaigns' ? uiText('Vizorude 360 - campagnes') : uiText('Vizorude 360 - ouvreurs et cliqueurs'));
    if (path === null) return;
    await busyWhile(async () => {
      const r = await stats360Export(path, what, what === 'campaigns' ? shown.map((c) => c.id) : null);
      showNotice(uiText('Exporté : {path}', { path: r.path }));
    });
  };

  const highlight = () =>
    busyWhile(async () => {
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
    });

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
      <Stats360Toolbar
        state={state}
        dispatch={dispatch}
        shownCount={shown.length}
        onRefresh={() => void read(months)}
        onExport={() => void exportList('campaigns')}
      />
      <p className="acc-note">
        {uiText(
          "Les campagnes envoyées depuis ce logiciel, l'application web ou l'API, avec leurs résultats. Cochez celles à comparer : les courbes suivent leur évolution, et leurs ouvreurs et cliqueurs peuvent être retrouvés dans la campagne ouverte.",
        )}
      </p>
      {state.testSendings > 0 && (
        <p className="small muted">
          {pluralText(
            state.testSendings,
            "{n} envoi de test n'est pas compté parmi les campagnes.",
            '{n} envois de test ne sont pas comptés parmi les campagnes.',
          )}
        </p>
      )}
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
          <CampaignsTable shown={shown} ticked={ticked} sort={sort} dispatch={dispatch} onReport={(c) => void report(c)} />
          <ReactorsPanel
            state={state}
            dispatch={dispatch}
            info={info}
            chosenCount={chosen.length}
            sendingsToRead={sendingsToRead}
            stale={stale}
            onRead={() => void readReactors()}
            onHighlight={() => void highlight()}
            onExport={() => void exportList('reactors')}
          />
        </>
      )}
    </AccountDialog>
  );
}
