// The HelloAsso form: the API client's identifier and secret, "Connexion" that lists the
// organisations it may read, then the forms of the chosen organisation, and the form to import.
import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { errorText, helloassoForms, helloassoOrganizations, importStageHelloasso } from '../../bridge';
import type { HelloassoForm as Form, HelloassoOrganization } from '../../bridge/generated';
import { markText, uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

const FORM_TYPES: Record<string, string> = {
  Membership: markText('Adhésion'),
  Event: markText('Billetterie'),
  Donation: markText('Don'),
  PaymentForm: markText('Vente'),
  Checkout: markText('Paiement'),
  Crowdfunding: markText('Collecte'),
  Shop: markText('Boutique'),
};
const formTypeText = (type: string) => (FORM_TYPES[type] ? uiText(FORM_TYPES[type]) : type);

export function HelloassoForm({ reading, onReady, onLoad }: ConnectorFormProps) {
  const saved = useSavedConnection('helloasso');
  const [clientId, setClientId] = useState('');
  const [secret, setSecret] = useState('');
  const [hasSecret, setHasSecret] = useState(false);
  const [save, setSave] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [orgs, setOrgs] = useState<HelloassoOrganization[] | null>(null);
  const [org, setOrg] = useState('');
  const [forms, setForms] = useState<Form[] | null>(null);
  const [chosen, setChosen] = useState<Form | null>(null);

  useEffect(() => {
    if (!saved) return;
    setClientId(savedText(saved, 'clientId'));
    setHasSecret(savedFlag(saved, 'hasSecret', false));
    setSave(true);
  }, [saved]);

  const stageOf = (f: Form) => () => importStageHelloasso(clientId, secret, org, f.formType, f.slug, f.title);
  useEffect(() => {
    onReady(chosen ? stageOf(chosen) : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen, clientId, secret, org, onReady]);

  const pickOrg = async (slug: string) => {
    setOrg(slug);
    setForms(null);
    setChosen(null);
    setError(null);
    if (slug === '') return;
    setLoading(true);
    try {
      setForms(await helloassoForms(clientId, secret, slug));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const connect = async () => {
    setError(null);
    setOrgs(null);
    setOrg('');
    setForms(null);
    setChosen(null);
    setLoading(true);
    let found: HelloassoOrganization[] = [];
    try {
      found = await helloassoOrganizations(clientId, secret, save);
      setOrgs(found);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
    // One organisation: its forms at once.
    if (found.length === 1) await pickOrg(found[0].slug);
  };

  const busy = loading || reading;
  const canConnect = clientId.trim() !== '' && (secret.trim() !== '' || hasSecret) && !busy;

  return (
    <div className="conn-form">
      <h2 className="wiz-heading">HelloAsso</h2>
      <div className="conn-grid">
        <label htmlFor="ha-client">{uiText('Identifiant client (client ID) :')}</label>
        <input id="ha-client" autoFocus spellCheck={false} disabled={busy} value={clientId}
          onChange={(e) => setClientId(e.target.value)} />
        <label htmlFor="ha-secret">{uiText('Secret client :')}</label>
        <input id="ha-secret" type="password" spellCheck={false} disabled={busy}
          placeholder={hasSecret ? uiText('(enregistrée : laissez vide pour la garder)') : undefined} value={secret}
          onChange={(e) => setSecret(e.target.value)} />
        <span />
        <label><input type="checkbox" disabled={busy} checked={save} onChange={(e) => setSave(e.target.checked)} /> {uiText('Enregistrer ces informations')}</label>
        <span />
        <ConnectButton disabled={!canConnect} loading={loading} onConnect={() => void connect()} />
        {orgs && (
          <>
            <label htmlFor="ha-org">{uiText('Organisation :')}</label>
            <select id="ha-org" disabled={busy} value={org} onChange={(e) => void pickOrg(e.target.value)}>
              <option value="">{uiText('(choisir)')}</option>
              {orgs.map((o) => (
                <option key={o.slug} value={o.slug}>{o.name || o.slug}</option>
              ))}
            </select>
          </>
        )}
      </div>
      {error && <div className="warn-text conn-error" role="alert">{error}</div>}
      {forms && forms.length === 0 && <p className="hint">{uiText('Aucun formulaire pour cette organisation.')}</p>}
      {forms && forms.length > 0 && (
        <div className="conn-pick">
          <table className="wiz-lists">
            <thead>
              <tr><th>{uiText('Formulaire')}</th><th>{uiText('Type')}</th></tr>
            </thead>
            <tbody>
              {forms.map((f) => (
                <tr key={`${f.formType}/${f.slug}`}
                  className={chosen?.slug === f.slug && chosen.formType === f.formType ? 'selected' : undefined}
                  onClick={() => setChosen(f)} onDoubleClick={() => !reading && onLoad(stageOf(f))}>
                  <td>{f.title || f.slug}</td>
                  <td>{formTypeText(f.formType)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <p className="hint small">
        {uiText("Le client API se crée dans HelloAsso, Mon compte puis Intégrations et API. Une ligne par inscription : l'adresse du payeur, le nom de l'inscrit et les champs du formulaire.")}
      </p>
      {reading && (
        <p className="hint"><Loader2 size={14} className="spin" /> {uiText('Lecture des inscriptions HelloAsso…')}</p>
      )}
    </div>
  );
}
