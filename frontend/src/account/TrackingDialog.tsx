// "Tracking de {domain}": whether the tracking links of a domain go through a DNS sub-domain that
// points at the maker, or through three redirection scripts on the user's own web site.
import { Radar } from 'lucide-react';
import { useState } from 'react';
import { openLink } from '../app/support';
import { apiDomainTracking, apiDomains, asObject, errorText } from '../bridge';
import { Spinner } from '../screens/icons';
import { richText, uiText } from '../text';
import { showNotice } from '../ui/notice';
import { AccountDialog } from './AccountDialog';
import { trackingErrors, trackingPreview, trackingRecord, trackingSettings, trackingStart, type TrackingForm } from './tracking';

export interface TrackingDialogProps {
  domain: string;
  valid: boolean;
  trck: Record<string, unknown> | null;
  onClose(): void;
  /** After a successful saving: the domains dialog reads its list again. */
  onSaved(): void;
}

export function TrackingDialog(p: TrackingDialogProps) {
  const [form, setForm] = useState<TrackingForm>(() => trackingStart(p.trck));
  const [errors, setErrors] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<TrackingForm>) => setForm((f) => ({ ...f, ...patch }));
  const dns = form.mode === 'dns';
  const php = asObject(p.trck?.TRCK_files_archives).php;
  const redirectTo = p.trck?.TRCK_dns_redirectto;
  const redirect = typeof redirectTo === 'string' ? redirectTo : null;

  const save = async () => {
    const refused = trackingErrors(form);
    setErrors(refused);
    if (refused.length > 0) return;
    setSaving(true);
    try {
      await apiDomainTracking(p.domain, trackingSettings(form));
      let valid = false;
      try {
        const list = await apiDomains();
        valid = list.map(asObject).some((d) => String(d.Domain).toLowerCase() === p.domain.toLowerCase() && !!d.TRCK_valid);
      } catch {
        valid = false;
      }
      showNotice(
        valid
          ? uiText('Paramètres de {domain} enregistrés : vos liens personnalisés fonctionnent.', { domain: p.domain })
          : uiText(
              'Paramètres de {domain} enregistrés. Vos liens personnalisés ne répondent pas encore : vos e-mails utilisent les liens Ruvarivedo en attendant.',
              { domain: p.domain },
            ),
        true,
      );
      p.onClose();
      p.onSaved();
    } catch (e) {
      setErrors([errorText(e)]);
      setSaving(false);
    }
  };

  const pathField = (label: string, value: string, key: 'pathOpen' | 'pathClick' | 'pathUnsub') => (
    <label className="acc-field">
      <span>{label}</span>
      <input className="wide-input acc-mono" value={value} disabled={saving} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );

  return (
    <AccountDialog
      icon={Radar}
      title={uiText('Tracking de {domain}', { domain: p.domain })}
      label={uiText('Paramètres du tracking')}
      upper
      canClose={!saving}
      onClose={p.onClose}
      footer={
        <>
          <span className="spacer" />
          <button className="btn" disabled={saving} onClick={p.onClose}>
            {uiText('Annuler')}
          </button>
          <button className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving && <Spinner size={14} />}
            {uiText('Enregistrer')}
          </button>
        </>
      }
    >
      <span className={`chip ${p.valid ? 'ok' : 'warn'}`}>
        {p.valid ? uiText('Liens personnalisés actifs') : uiText('Liens personnalisés inactifs')}
      </span>
      <p className="acc-note">
        {uiText(
          "Les liens de suivi de vos e-mails (ouvertures, clics, désabonnements) peuvent passer par votre propre domaine plutôt que par celui d'Ruvarivedo.",
        )}
      </p>
      <label className="radio acc-choice">
        <input type="radio" name="trck-mode" checked={dns} disabled={saving} onChange={() => set({ mode: 'dns' })} />
        <span>
          {richText('{method} (recommandée) : vous créez un sous-domaine qui pointe vers Ruvarivedo. Le HTTPS est automatique.', {
            method: <b>{uiText('DNS')}</b>,
          })}
        </span>
      </label>
      <label className="radio acc-choice">
        <input type="radio" name="trck-mode" checked={!dns} disabled={saving} onChange={() => set({ mode: 'files' })} />
        <span>
          {richText('{method} : vous déposez trois scripts de redirection sur votre site internet.', {
            method: <b>{uiText('Fichiers')}</b>,
          })}
        </span>
      </label>
      {dns ? (
        <div className="acc-mode">
          <label className="acc-field">
            <span>{uiText('Sous-domaine :')}</span>
            <input
              className="wide-input acc-mono"
              value={form.dnsSubdomain}
              disabled={saving}
              onChange={(e) => set({ dnsSubdomain: e.target.value })}
            />
          </label>
          <p className="small muted">{uiText('Enregistrement à créer dans la zone DNS de votre domaine :')}</p>
          <pre className="acc-record">{trackingRecord(form, p.domain, redirect)}</pre>
        </div>
      ) : (
        <div className="acc-mode">
          <label className="radio">
            <input type="checkbox" checked={form.https} disabled={saving} onChange={(e) => set({ https: e.target.checked })} />
            {uiText('Mon site est en HTTPS')}
          </label>
          <label className="acc-field">
            <span>{uiText('Sous-domaine :')}</span>
            <input
              className="wide-input acc-mono"
              value={form.filesSubdomain}
              placeholder={uiText('(facultatif, ex : www)')}
              disabled={saving}
              onChange={(e) => set({ filesSubdomain: e.target.value })}
            />
          </label>
          {pathField(uiText('Ouvertures :'), form.pathOpen, 'pathOpen')}
          {pathField(uiText('Clics :'), form.pathClick, 'pathClick')}
          {pathField(uiText('Désabonnements :'), form.pathUnsub, 'pathUnsub')}
          <p className="small muted">
            {uiText('Déposez sur votre site les trois fichiers de redirection, aux emplacements ci-dessus.')}{' '}
            {typeof php === 'string' && php && (
              <button className="btn-link" onClick={() => void openLink(php)}>
                {uiText('Télécharger les fichiers PHP')}
              </button>
            )}
          </p>
        </div>
      )}
      <p className="small">
        {uiText('Vos liens deviendront : {url}', { url: trackingPreview(form, p.domain) })}
        <br />
        <span className="muted">
          {uiText(
            "Les e-mails déjà envoyés gardent leurs anciens liens : ne supprimez pas tout de suite les anciens scripts ou l'ancien sous-domaine.",
          )}
        </span>
      </p>
      {errors.map((e) => (
        <div key={e} className="alert">
          {e}
        </div>
      ))}
    </AccountDialog>
  );
}
