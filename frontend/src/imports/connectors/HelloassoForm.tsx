// The HelloAsso form: the API client's identifier and secret, "Connexion" that lists the
// organisations it may read, then the forms of the chosen organisation, and the form to import.
import { useEffect, useState } from 'react';
import { errorText, helloassoForms, helloassoOrganizations, importStageHelloasso } from '../../bridge';
import type { HelloassoForm as Form, HelloassoOrganization } from '../../bridge/generated';
import { markText, uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { ConnectorFrame, SaveField, SecretField, TextField } from './ConnectorFrame';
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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- stageOf is made anew at each render: the effect is keyed on the values it reads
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
    <ConnectorFrame title="HelloAsso" reading={reading} readingText={uiText('Lecture des inscriptions HelloAsso…')} error={error}
      hint={uiText("Le client API se crée dans HelloAsso, Mon compte puis Intégrations et API. Une ligne par inscription : l'adresse du payeur, le nom de l'inscrit et les champs du formulaire.")}
      fields={<>
        <TextField id="ha-client" label={uiText('Identifiant client (client ID) :')} autoFocus disabled={busy} value={clientId} onChange={setClientId} />
        <SecretField id="ha-secret" label={uiText('Secret client :')} disabled={busy} kept={hasSecret} value={secret} onChange={setSecret} />
        <SaveField disabled={busy} checked={save} onChange={setSave} />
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
      </>}>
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
    </ConnectorFrame>
  );
}
