// The card of the unsubscribe list to apply (the tracking account), or why it cannot change.
import type { SendState } from '../../bridge/generated';
import { uiText } from '../../text';
import { accountCaption, accountId, type TrackingChoice, type trackingToApply } from '../rules';

export interface TrackingPanelProps {
  send: SendState;
  accounts: TrackingChoice[];
  apply: ReturnType<typeof trackingToApply>;
  onChoose(id: string): void;
}

export function TrackingPanel({ send, accounts, apply, onChoose }: TrackingPanelProps) {
  const locked = send.trackingLocked;
  return (
    <section className="card sp-card" data-show="tracking">
      <h2>{uiText('Liste des désabonnés à appliquer')}</h2>
      {apply.foreign && locked && send.tracking ? (
        <div className="banner warn">
          {uiText(
            "Cette campagne a été démarrée avec la liste des désabonnés « {name} » (compte de tracking), qui n'existe pas sur le compte connecté : elle ne peut être poursuivie qu'avec elle.",
            { name: send.tracking.caption || send.tracking.accountId },
          )}
        </div>
      ) : (
        <div className="sp-tracking">
          <select
            aria-label={uiText('Liste des désabonnés à appliquer')}
            value={apply.id ?? ''}
            disabled={locked || accounts.length < 2}
            onChange={(e) => onChoose(e.target.value)}
          >
            {accounts.map((a) => (
              <option key={accountId(a)} value={accountId(a)}>
                {accountCaption(a)}
              </option>
            ))}
          </select>
          <p className="small muted">
            {locked
              ? uiText('Campagne démarrée avec cette liste des désabonnés (compte de tracking) : elle se poursuit avec elle, statistiques comprises.')
              : uiText(
                  "Ses adresses sont écartées de l'envoi, et les statistiques suivies sur ce compte de tracking. Le choix est figé au premier envoi.",
                )}
            {apply.foreign &&
              send.tracking &&
              ' ' +
                uiText("La liste enregistrée dans la campagne (« {name} ») n'existe pas sur le compte connecté : c'est celle-ci qui sera appliquée.", {
                  name: send.tracking.caption || send.tracking.accountId,
                })}
          </p>
        </div>
      )}
    </section>
  );
}
