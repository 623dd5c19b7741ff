// The dialog shown while a sending runs: it asks the core's progress 300 ms after each answer,
// tells the phase and the count handed over, and lets the user interrupt (not once finishing).
import { useState } from 'react';
import { FlaskConical, CalendarClock, Send } from 'lucide-react';
import { sendCancel, sendProgress } from '../bridge';
import type { SendProgress } from '../bridge/generated';
import { Modal } from '../ui/Modal';
import { useQuery } from '../ui/useQuery';
import { formatNumber, pluralText, uiText } from '../text';

export interface ProgressKind {
  test: boolean;
  scheduled: boolean;
}

export const POLL_MS = 300;

/** The dialog's title, phase text and bar, from the last record (null before the first one). */
export function progressView(kind: ProgressKind, p: SendProgress | null) {
  const test = p ? p.test : kind.test;
  const scheduled = p ? p.scheduled : kind.scheduled;
  const title = test ? uiText('Envoi du test') : scheduled ? uiText('Planification de la campagne') : uiText('Envoi de la campagne');
  const phase = p?.phase ?? 'prepare';
  const batch = formatNumber(p?.batch ?? 0);
  const batches = formatNumber(p?.batches ?? 0);
  let text: string;
  if (phase === 'check') text = uiText('Vérification du crédit pour les {batches} tranches…', { batches });
  else if (phase === 'send') {
    const several = (p?.batches ?? 0) > 1;
    if (test)
      text = several ? uiText('Envoi aux adresses de test : tranche {batch} sur {batches}…', { batch, batches }) : uiText('Envoi aux adresses de test…');
    else if (scheduled)
      text = several ? uiText('Planification sur le serveur : tranche {batch} sur {batches}…', { batch, batches }) : uiText('Planification sur le serveur…');
    else text = several ? uiText('Envoi en cours : tranche {batch} sur {batches}…', { batch, batches }) : uiText('Envoi en cours…');
  } else if (phase === 'finish') text = uiText('Enregistrement du résultat dans la campagne…');
  else text = uiText('Préparation des messages…');
  const total = p?.total ?? 0;
  // While the first request is in flight nothing has been handed over yet: a bar held at 0 %
  // would look stuck (a sending of one request jumps from 0 to 100), so it runs until then.
  const determinate = !!p && total > 0 && (phase === 'finish' || (phase === 'send' && p.done > 0));
  const percent = determinate ? Math.min(100, Math.round((p!.done * 100) / total)) : null;
  let counts = '';
  if (determinate) {
    counts = pluralText(total, '{done} / {n} destinataire transmis', '{done} / {n} destinataires transmis', { done: formatNumber(p!.done) });
    if (p!.ok) counts += ' · ' + pluralText(p!.ok, '{n} accepté', '{n} acceptés');
  } else if (p && total > 0) counts = pluralText(total, '{n} destinataire', '{n} destinataires');
  return { title, text, percent, counts, scheduled, test, canInterrupt: phase !== 'finish', icon: test ? 'test' : scheduled ? 'scheduled' : 'send' };
}

export function ProgressDialog({ kind }: { kind: ProgressKind }) {
  const [progress, setProgress] = useState<SendProgress | null>(null);
  const [interrupt, setInterrupt] = useState<'none' | 'asking' | 'asked'>('none');

  // A failed poll leaves the display as it was.
  useQuery(sendProgress, 'progress', { every: POLL_MS, onAnswer: (p) => p && setProgress(p) });

  const v = progressView(kind, progress);
  const Icon = v.icon === 'test' ? FlaskConical : v.icon === 'scheduled' ? CalendarClock : Send;
  return (
    <Modal layer="host" className="sp-progress" label={v.title}>
      <div className="sp-progress-body">
        <Icon size={28} className="ico-accent" />
        <div className="sp-progress-main">
          <h2>{v.title}</h2>
          <p>{v.text}</p>
          <div className={`sp-bar${v.percent === null ? ' indeterminate' : ''}`} role="progressbar" aria-valuenow={v.percent ?? undefined} aria-valuemin={0} aria-valuemax={100}>
            <span style={v.percent === null ? undefined : { width: `${v.percent}%` }} />
          </div>
          <p className="small muted sp-counts">
            {v.counts || '\u00a0'}
            {v.percent !== null && (
              <>
                {' '}
                <b>{uiText('{n} %', { n: formatNumber(v.percent) })}</b>
              </>
            )}
          </p>
          <p className="small">{uiText("Laissez l'application ouverte jusqu'à la fin.")}</p>
          {interrupt === 'asking' && v.canInterrupt && (
            <div className="banner warn">
              {v.test
                ? uiText("Interrompre le test ? Les adresses de test qui n'ont pas encore reçu le message ne le recevront pas.")
                : v.scheduled
                ? uiText(
                    "Interrompre la planification ? Les destinataires déjà planifiés le restent (vous pourrez annuler depuis l'historique des envois) et ne seront pas recontactés par un prochain envoi.",
                  )
                : uiText(
                    "Interrompre l'envoi ? Les destinataires déjà contactés ne le seront pas de nouveau : un prochain envoi partira seulement aux autres.",
                  )}
            </div>
          )}
        </div>
      </div>
      {v.canInterrupt && (
        <div className="dialog-foot">
          <span className="spacer" />
          {interrupt === 'none' && (
            <button className="btn" onClick={() => setInterrupt('asking')}>
              {uiText("Interrompre l'envoi…")}
            </button>
          )}
          {interrupt === 'asking' && (
            <>
              <button className="btn" onClick={() => setInterrupt('none')}>
                {uiText("Continuer l'envoi")}
              </button>
              <button
                className="btn btn-danger"
                onClick={() => {
                  setInterrupt('asked');
                  sendCancel().catch(() => {});
                }}
              >
                {uiText('Interrompre')}
              </button>
            </>
          )}
          {interrupt === 'asked' && <span className="muted">{uiText('Interruption après la requête en cours…')}</span>}
        </div>
      )}
    </Modal>
  );
}
