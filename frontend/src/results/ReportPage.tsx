// "Rapport de tracking": the service's own report page for the campaign or one sending, embedded,
// growing to the height it asks for, and openable in the browser.
import { ExternalLink, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText, openUrl, reportUrl } from '../bridge';
import { pluralText, uiText } from '../text';
import { NoResults, PageHead, SendingChooser } from './parts';
import { acceptReportAddress, embedAddress, originOf, REPORT_HEIGHT, reportHeight, SLOW_REPORT_MS } from './reportFrame';
import { useQuery } from '../ui/useQuery';
import { useResults, type ResultsServices } from './useResults';

type Report = { state: 'asking' } | { state: 'none' } | { state: 'failed'; text: string } | { state: 'ready'; address: string };

function readReport(list: unknown): Report {
  const first = Array.isArray(list) ? list.find((a) => typeof a === 'string') : undefined;
  if (first === undefined) return { state: 'none' };
  if (!acceptReportAddress(first))
    return { state: 'failed', text: uiText("Le serveur a donné une adresse de rapport inattendue : elle n'est pas affichée.") };
  return { state: 'ready', address: first };
}

export function ReportPage(props: ResultsServices) {
  const results = useResults(props, false);
  const [sending, setSending] = useState<number | null>(null);
  const [round, setRound] = useState(0);
  const [height, setHeight] = useState(REPORT_HEIGHT);
  const [loaded, setLoaded] = useState(false);
  const [slow, setSlow] = useState(false);

  const ready = results.send !== null && results.sendings.length > 0;

  // The address, for the chosen sending, again on each "Actualiser".
  const asked = useQuery<Report>(ready ? () => reportUrl(sending).then(readReport) : null, JSON.stringify([ready, sending, round]), {
    reset: true,
  });
  const report: Report =
    asked.error !== null ? { state: 'failed', text: errorText(asked.error) } : (asked.data ?? { state: 'asking' });

  const address = report.state === 'ready' ? report.address : null;
  const origin = address ? originOf(address) : null;

  // Only the report's own origin may size its frame.
  useEffect(() => {
    if (!origin) return;
    const onMessage = (e: MessageEvent) => {
      const h = reportHeight(e.origin, e.data, origin);
      if (h !== null) setHeight(h);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [origin]);

  // A frame still loading after 15 seconds gets a word about the browser.
  useEffect(() => {
    setLoaded(false);
    setSlow(false);
    setHeight(REPORT_HEIGHT);
    if (!address) return;
    const timer = setTimeout(() => setSlow(true), SLOW_REPORT_MS);
    return () => clearTimeout(timer);
  }, [address, round]);

  const title = uiText('Rapport de tracking');
  const subtitle = pluralText(results.sendings.length, '{n} envoi', '{n} envois');
  if (results.send === null || results.sendings.length === 0)
    return <NoResults reading={results.send === null} title={title} subtitle={subtitle} />;

  const openInBrowser = () => {
    if (!address) return;
    openUrl(address).catch((e: unknown) => props.showNotice(errorText(e), true));
  };

  let body;
  if (report.state === 'failed') body = <div className="alert rs-report-note">{report.text}</div>;
  else if (report.state === 'none')
    body = <p className="muted rs-report-note">{uiText('Le serveur de tracking n\'a pas encore de rapport pour cette campagne.')}</p>;
  else if (report.state === 'asking') body = <p className="muted rs-report-note">{uiText('Chargement du rapport…')}</p>;
  else
    body = (
      <>
        {slow && !loaded && (
          <p className="banner info rs-report-note">
            {uiText('Le rapport met du temps à s\'afficher. Vous pouvez l\'ouvrir dans le navigateur.')}
          </p>
        )}
        <iframe
          key={round}
          className="rs-report-frame"
          title={title}
          src={embedAddress(report.address)}
          sandbox="allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-forms allow-downloads"
          referrerPolicy="no-referrer"
          allow=""
          style={{ height }}
          onLoad={() => setLoaded(true)}
        />
      </>
    );

  return (
    <div className="results-page">
      <PageHead title={title} subtitle={subtitle}>
        <SendingChooser sendings={results.sendings} value={sending} onChange={setSending} />
        <button
          className="btn"
          disabled={!address}
          title={uiText('Le même rapport, dans le navigateur (lien à partager)')}
          onClick={openInBrowser}
        >
          <ExternalLink size={14} />
          {uiText('Ouvrir dans le navigateur')}
        </button>
        <button className="btn" onClick={() => setRound((r) => r + 1)}>
          <RefreshCw size={14} />
          {uiText('Actualiser')}
        </button>
      </PageHead>
      <div className="rs-report">{body}</div>
    </div>
  );
}
