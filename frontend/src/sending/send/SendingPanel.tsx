// The card of the sending itself: now or later, the batches, the banner, what blocks it, the
// credit check and the send button.
import type { ReactNode } from 'react';
import { CircleAlert, CircleCheck, LoaderCircle, TriangleAlert } from 'lucide-react';
import type { Batches, BatchesPlanReply, MessageOptions } from '../../bridge/generated';
import { zoneLabel } from '../../dates';
import { uiText } from '../../text';
import { NumberField } from '../NumberField';
import { UNITS, intervalForUnit, intervalShown, intervalUnit, planLine, sendButtonLabel } from '../rules';
import type { CreditLine, When } from './sendState';

export interface SendingPanelProps {
  when: When;
  localAt: string;
  scheduledAt: string | null;
  batches: Batches;
  plan: BatchesPlanReply | null;
  selected: number;
  options: MessageOptions | null;
  forcedBanner: boolean;
  blockers: string[];
  creditResult: CreditLine | null;
  busy: string | null;
  onWhen(when: When): void;
  onStart(localAt: string): void;
  onBatches(next: Batches): void;
  onBanner(on: boolean): void;
  onCheckCredit(): void;
  onSend(): void;
}

function BatchFields({ batches, onBatches }: { batches: Batches; onBatches(next: Batches): void }) {
  const interval = batches.intervalMinutes ?? 60;
  const unit = intervalUnit(interval);
  const text = uiText('de {size} e-mails, espacées de {interval} {unit}');
  const parts: Record<string, ReactNode> = {
    size: (
      <NumberField key="size" label={uiText('Taille des tranches')} value={batches.size ?? 1000} onCommit={(n) => onBatches({ ...batches, size: n })} />
    ),
    interval: (
      <NumberField
        key="interval"
        label={uiText('Espacement des tranches')}
        value={intervalShown(interval, unit)}
        onCommit={(n) => onBatches({ ...batches, intervalMinutes: n * unit })}
      />
    ),
    unit: (
      <select
        key="unit"
        aria-label={uiText("Unité de l'espacement")}
        value={unit}
        onChange={(e) => onBatches({ ...batches, intervalMinutes: intervalForUnit(interval, unit, Number(e.target.value)) })}
      >
        {UNITS.map((u) => (
          <option key={u.minutes} value={u.minutes}>
            {uiText(u.label)}
          </option>
        ))}
      </select>
    ),
  };
  return (
    <>
      {text.split(/(\{size\}|\{interval\}|\{unit\})/).map((piece, i) => {
        const m = /^\{(size|interval|unit)\}$/.exec(piece);
        return m ? parts[m[1]] : <span key={i}>{piece}</span>;
      })}
    </>
  );
}

export function SendingPanel(p: SendingPanelProps) {
  const later = p.when === 'later';
  const enabled = !!p.batches.enabled;
  const planInfo = enabled ? planLine(p.plan, p.selected) : null;
  const busyNow = p.busy !== null;
  return (
    <section className="card sp-card sp-send-card">
      <h2>{uiText('Envoi')}</h2>
      <div className="sp-grid">
        <span className="sp-label">{uiText('Quand')}</span>
        <div>
          <label className="sp-radio">
            <input type="radio" name="sp-when" checked={!later} onChange={() => p.onWhen('now')} />
            {uiText('Maintenant')}
          </label>
          <label className="sp-radio">
            <input type="radio" name="sp-when" checked={later} onChange={() => p.onWhen('later')} />
            {uiText('Planifier')}
          </label>
          {later && (
            <>
              <input type="datetime-local" aria-label={uiText("Date et heure de l'envoi")} value={p.localAt} onChange={(e) => p.onStart(e.target.value)} />
              <div className="small muted">{uiText('Fuseau horaire : {zone}', { zone: zoneLabel() })}</div>
            </>
          )}
        </div>
        <span className="sp-label">{uiText('Découpage')}</span>
        <div data-show="batches">
          <label className="sp-check">
            <input type="checkbox" checked={enabled} onChange={(e) => p.onBatches({ ...p.batches, enabled: e.target.checked })} />
            {uiText('Envoyer par tranches')}
          </label>
          {enabled && (
            <div className="sp-batches">
              <BatchFields batches={p.batches} onBatches={p.onBatches} />
              {planInfo && <p className={`small${planInfo.error ? ' ko' : ' muted'}`}>{planInfo.text}</p>}
            </div>
          )}
        </div>
        {p.options && (
          <>
            <span className="sp-label">{uiText('Bandeau')}</span>
            <div>
              <label className="sp-check">
                <input
                  type="checkbox"
                  checked={!!p.options.showRovureLogo || p.forcedBanner}
                  disabled={p.forcedBanner}
                  onChange={(e) => p.onBanner(e.target.checked)}
                />
                {uiText('Ajouter « Envoyé avec Ruvarivedo » au bas du message')}
              </label>
              {p.forcedBanner && <span className="small muted"> {uiText("Toujours ajouté avec l'offre gratuite.")}</span>}
            </div>
          </>
        )}
      </div>
      {p.blockers.length > 0 && (
        <div className="sp-blockers">
          <b>{uiText("À régler avant d'envoyer")}</b>
          <ul>
            {p.blockers.map((b) => (
              <li key={b}>
                <CircleAlert size={14} className="ico-ko" /> {b}
              </li>
            ))}
          </ul>
        </div>
      )}
      {p.creditResult && (
        <p className={`sp-credit ${p.creditResult.ok ? 'ok' : 'ko'}`}>
          {p.creditResult.ok ? <CircleCheck size={14} /> : <TriangleAlert size={14} />} {p.creditResult.text}
        </p>
      )}
      <div className="sp-actions">
        <button className="btn" disabled={p.selected === 0 || busyNow || (later && !p.scheduledAt)} onClick={p.onCheckCredit}>
          {uiText('Vérifier le crédit')}
        </button>
        <span className="spacer" />
        {p.busy && (
          <span className="sp-busy">
            <LoaderCircle size={14} className="spin" /> {p.busy}
          </span>
        )}
        <button className="btn btn-primary btn-big" disabled={p.blockers.length > 0 || p.selected === 0 || busyNow} onClick={p.onSend}>
          {sendButtonLabel(p.selected, later)}
        </button>
      </div>
    </section>
  );
}
