// "Domaines d'envoi": the account's sending domains with their authentication checks, the
// domains the maker manages for it, and the way to add, re-check, remove or set the tracking of
// each. One operation at a time.
import { BookOpen, Check, Globe, Radar, RefreshCw, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { openLink } from '../app/support';
import { apiDomainAdd, apiDomainRefresh, apiDomainRemove, apiDomains, apiDomainsReserved, asObject, errorText, type Obj } from '../bridge';
import { formatCalendarDate } from '../dates';
import { uiText } from '../text';
import { confirmDanger } from '../ui/dialogs';
import { showNotice } from '../ui/notice';
import { AccountDialog, RefreshFooter } from './AccountDialog';
import { AddForm } from './AddForm';
import { TrackingDialog } from './TrackingDialog';

/** A domain as the service describes it, read key by key where the dialog uses it. */
type Domain = Obj;

/** The four checks of a domain, in order, with their state. */
/** The tracking part of a domain's authentication detail. */
const trackingOf = (d: Domain): Obj => asObject(asObject(d.Auth_detail).TRCK);

export function domainChecks(d: Domain): { name: string; ok: boolean }[] {
  const dns = String(trackingOf(d).TRCK_dns_mode ?? '') === '1';
  return [
    { name: 'SPF', ok: !!d.SPF_valid },
    { name: 'DKIM', ok: !!d.DKIM_valid },
    { name: 'DMARC', ok: !!d.DMARC_valid },
    { name: dns ? uiText('Tracking') : uiText('Tracking (fichiers)'), ok: !!d.TRCK_valid },
  ];
}

/** The own domains, without the ones the maker manages (those show once, as reserved). */
export function ownDomains(domains: Domain[], reserved: Domain[]): Domain[] {
  const managed = new Set(reserved.map((r) => String(r.Domain ?? '').toLowerCase()));
  return domains.filter((d) => !managed.has(String(d.Domain ?? '').toLowerCase()));
}

type Running = { kind: 'read' | 'add' } | { kind: 'refresh' | 'remove'; domain: string } | null;

export function DomainsDialog({ onClose }: { onClose(): void }) {
  const [input, setInput] = useState('');
  const [domains, setDomains] = useState<Domain[] | null>(null);
  const [reserved, setReserved] = useState<Domain[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState<Running>(null);
  const [tracking, setTracking] = useState<Domain | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const busy = running !== null;

  const load = useCallback(async () => {
    const [list, managed] = await Promise.allSettled([apiDomains(), apiDomainsReserved()]);
    const r = managed.status === 'fulfilled' ? managed.value.map(asObject) : [];
    setReserved(r);
    if (list.status === 'fulfilled') {
      setDomains(ownDomains(list.value.map(asObject), r));
      setError(null);
    } else {
      setDomains((known) => known ?? []);
      setError(errorText(list.reason));
    }
  }, []);

  const read = useCallback(async () => {
    setRunning({ kind: 'read' });
    try {
      await load();
    } finally {
      setRunning(null);
    }
  }, [load]);

  useEffect(() => {
    field.current?.focus();
    void read();
  }, [read]);

  const add = async () => {
    const domain = input.trim();
    if (!domain || busy) return;
    setRunning({ kind: 'add' });
    try {
      await apiDomainAdd(domain);
      setError(null);
      showNotice(uiText('Domaine {domain} ajouté. Suivez le guide pour l\'authentifier.', { domain }));
      setInput('');
      await load();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(null);
    }
  };

  // Runs an action on one domain, says how it went, then reads the list again whatever happened.
  const actOn = async (now: Running, act: () => Promise<unknown>, done: () => string) => {
    setRunning(now);
    try {
      await act();
      showNotice(done());
    } catch (e) {
      showNotice(errorText(e), true);
    }
    try {
      await load();
    } finally {
      setRunning(null);
    }
  };

  const refresh = (domain: string) =>
    actOn({ kind: 'refresh', domain }, () => apiDomainRefresh(domain), () =>
      uiText('Authentification de {domain} vérifiée à nouveau.', { domain }),
    );

  const remove = async (domain: string) => {
    const ok = await confirmDanger(
      uiText('Supprimer ce domaine ?'),
      uiText('{domain} : cette action est irréversible. Ses réglages d\'authentification et de tracking sont perdus.', { domain }),
      uiText('Supprimer'),
    );
    if (!ok) return;
    await actOn({ kind: 'remove', domain }, () => apiDomainRemove(domain), () => uiText('Domaine {domain} supprimé.', { domain }));
  };

  const empty = domains !== null && domains.length === 0 && reserved.length === 0;
  return (
    <>
      <AccountDialog
        icon={Globe}
        title={uiText("Domaines d'envoi")}
        wide
        canClose={tracking === null && !busy}
        onClose={onClose}
        footer={<RefreshFooter busy={busy} onRefresh={() => void read()} onClose={onClose} />}
      >
        <p className="acc-note">
          {uiText(
            "L'authentification (SPF, DKIM, DMARC) confirme aux messageries que vos e-mails viennent bien de vous : plus votre domaine est authentifié, plus vos messages ont de chances d'arriver en boîte de réception. Le guide de chaque domaine donne les enregistrements à créer chez votre hébergeur ; transmettez-le-lui si besoin.",
          )}
        </p>
        <AddForm
          field={field}
          value={input}
          placeholder="mon-entreprise.fr"
          label={uiText("Domaine d'envoi")}
          busy={busy}
          adding={running?.kind === 'add'}
          submitText={uiText('Ajouter un domaine')}
          onChange={setInput}
          onAdd={() => void add()}
        />
        {error && <div className="alert">{error}</div>}
        {domains === null ? (
          <p className="muted">{uiText('Chargement…')}</p>
        ) : empty ? (
          <p className="muted">{uiText('Aucun domaine pour l\'instant.')}</p>
        ) : (
          <div className="acc-cards">
            {reserved.map((r) => {
              const ready = !!r.Ready;
              const expires = r.ExpirationDate ? formatCalendarDate(String(r.ExpirationDate), 'medium') : '';
              return (
                <div className="acc-card" key={`r:${r.Domain}`}>
                  <div className="acc-card-head">
                    <span
                      className={`dot ${ready ? 'ok' : 'warn'}`}
                      title={ready ? uiText('Authentifié') : uiText("En cours d'activation")}
                    />
                    <span className="acc-mono acc-name">{String(r.Domain)}</span>
                    <span className="small muted">
                      {uiText('Géré par Rovure')}
                      {!ready && uiText(", en cours d'activation")}
                      {expires && uiText(', expire le {date}', { date: expires })}
                    </span>
                  </div>
                </div>
              );
            })}
            {domains.map((d) => {
              const name = String(d.Domain);
              const checks = domainChecks(d);
              const failing = checks.filter((c) => !c.ok).map((c) => c.name);
              const spinning = running?.kind === 'refresh' && running.domain === name;
              const guide = typeof d.Documentation === 'string' ? d.Documentation : '';
              return (
                <div className="acc-card" key={`d:${name}`} data-domain={name}>
                  <div className="acc-card-head">
                    <span
                      className={`dot ${failing.length === 0 ? 'ok' : 'warn'}`}
                      title={
                        failing.length === 0 ? uiText('Authentifié') : uiText('À corriger : {checks}', { checks: failing.join(', ') })
                      }
                    />
                    <span className="acc-mono acc-name">{name}</span>
                    <span className="spacer" />
                    {guide && (
                      <button
                        className="btn btn-small"
                        disabled={busy}
                        title={uiText('Les enregistrements DNS à créer, pas à pas')}
                        onClick={() => void openLink(guide)}
                      >
                        <BookOpen size={13} />
                        {uiText('Guide')}
                      </button>
                    )}
                    <button
                      className="btn btn-small"
                      disabled={busy}
                      title={uiText("Vérifier de nouveau l'authentification")}
                      onClick={() => void refresh(name)}
                    >
                      <RefreshCw size={13} className={spinning ? 'spin' : undefined} />
                      {uiText('Vérifier')}
                    </button>
                    <button
                      className="btn btn-small"
                      disabled={busy}
                      title={uiText('Liens de suivi sur votre domaine')}
                      onClick={() => setTracking(d)}
                    >
                      <Radar size={13} />
                      {uiText('Tracking')}
                    </button>
                    <button
                      className="icon-btn"
                      disabled={busy}
                      aria-label={uiText('Supprimer {name}', { name })}
                      title={uiText('Supprimer')}
                      onClick={() => void remove(name)}
                    >
                      <Trash2 size={15} />
                    </button>
                  </div>
                  <div className="acc-checks">
                    {checks.map((c) => (
                      <span key={c.name} className={c.ok ? 'ok' : 'ko'}>
                        {c.ok ? <Check size={13} /> : <X size={13} />} {c.name}
                      </span>
                    ))}
                  </div>
                </div>
              );
            })}
          </div>
        )}
        <p className="small muted">
          {uiText("Pour acheter un nom de domaine géré par Ruvarivedo, passez par l'application web (paiement en ligne).")}
        </p>
      </AccountDialog>
      {tracking && (
        <TrackingDialog
          domain={String(tracking.Domain)}
          valid={!!tracking.TRCK_valid}
          trck={trackingOf(tracking)}
          onClose={() => setTracking(null)}
          onSaved={() => void read()}
        />
      )}
    </>
  );
}
