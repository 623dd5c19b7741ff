// The form of the outside e-mailing services (Brevo, Mailchimp, Mailjet, Sarbacane): the account's
// keys, "Connexion" that lists its lists, and the list whose contacts are imported.
import { useEffect, useState } from 'react';
import { competitorLists, errorText, importStageCompetitor } from '../../bridge';
import type { CompetitorList } from '../../bridge/generated';
import { formatNumber, markText, uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { ConnectorFrame, SaveField, SecretField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export type CompetitorService = 'brevo' | 'mailchimp' | 'mailjet' | 'sarbacane';

interface Field {
  key: string;
  label: string;
  secret: boolean;
}
interface ServiceForm {
  name: string;
  fields: Field[];
  listName: string;
  help: string;
}

const API_KEY: Field = { key: 'apiKey', label: markText("Clé d'API :"), secret: true };
export const COMPETITOR_FORMS: Record<CompetitorService, ServiceForm> = {
  brevo: {
    name: 'Brevo',
    fields: [API_KEY],
    listName: markText('Liste'),
    help: markText("La clé se crée dans Brevo, Paramètres puis SMTP et API, onglet Clés API."),
  },
  mailchimp: {
    name: 'Mailchimp',
    fields: [API_KEY],
    listName: markText('Audience'),
    help: markText(
      "La clé se crée dans Mailchimp, Profil puis Extras puis Clés API ; elle se termine par le serveur du compte (par exemple -us21).",
    ),
  },
  mailjet: {
    name: 'Mailjet',
    fields: [
      { key: 'apiKey', label: markText("Clé d'API :"), secret: false },
      { key: 'secretKey', label: markText('Clé secrète :'), secret: true },
    ],
    listName: markText('Liste'),
    help: markText('Les clés se trouvent dans Mailjet, Compte puis Clés API REST.'),
  },
  sarbacane: {
    name: 'Sarbacane',
    fields: [
      { key: 'accountId', label: markText('Identifiant du compte :'), secret: false },
      API_KEY,
    ],
    listName: markText('Liste'),
    help: markText(
      "L'identifiant du compte et la clé d'API se trouvent dans les paramètres du compte Sarbacane (accès API).",
    ),
  },
};

// The saved connection shows its secrets only as "has..." flags.
const hasFlag = (key: string) => `has${key[0].toUpperCase()}${key.slice(1)}`;

export function CompetitorForm({ service, reading, onReady, onLoad }: ConnectorFormProps & { service: CompetitorService }) {
  const form = COMPETITOR_FORMS[service];
  const saved = useSavedConnection(service);
  const [values, setValues] = useState<Record<string, string>>({});
  const [kept, setKept] = useState<Record<string, boolean>>({});
  const [save, setSave] = useState(false);
  const [all, setAll] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lists, setLists] = useState<CompetitorList[] | null>(null);
  const [chosen, setChosen] = useState<CompetitorList | null>(null);

  useEffect(() => {
    if (!saved) return;
    setValues(Object.fromEntries(form.fields.map((f) => [f.key, savedText(saved, f.key)])));
    setKept(Object.fromEntries(form.fields.map((f) => [f.key, savedFlag(saved, hasFlag(f.key), false)])));
    setSave(true);
  }, [saved, form]);

  const creds = () => Object.fromEntries(form.fields.map((f) => [f.key, values[f.key] ?? '']));
  const stageOf = (l: CompetitorList) => () => importStageCompetitor(service, creds(), l.id, l.name, all);
  useEffect(() => {
    onReady(chosen ? stageOf(chosen) : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- stageOf is made anew at each render: the effect is keyed on the values it reads (the service and its form stay for the form's life)
  }, [chosen, values, all, onReady]);

  const connect = async () => {
    setError(null);
    setLists(null);
    setChosen(null);
    setLoading(true);
    try {
      setLists(await competitorLists(service, creds(), save));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const busy = loading || reading;
  const canConnect = form.fields.every((f) => (values[f.key] ?? '').trim() !== '' || kept[f.key]) && !busy;

  return (
    <ConnectorFrame title={form.name} reading={reading} readingText={uiText('Lecture des contacts {service}…', { service: form.name })}
      error={error}
      hint={<>
        {uiText(form.help)}{' '}
        {uiText('Par défaut, seuls les abonnés actifs sont importés : un contact désabonné chez {service} ne doit pas recevoir vos envois.', { service: form.name })}
      </>}
      fields={<>
        {form.fields.map((f, i) => (
          <SecretField key={f.key} id={`${service}-${f.key}`} label={uiText(f.label)} shown={!f.secret} autoFocus={i === 0}
            disabled={busy} kept={!!kept[f.key]} value={values[f.key] ?? ''}
            onChange={(v) => setValues({ ...values, [f.key]: v })} />
        ))}
        <SaveField disabled={busy} checked={save} onChange={setSave} />
        <span />
        <ConnectButton disabled={!canConnect} loading={loading} onConnect={() => void connect()} />
      </>}>
      {lists && lists.length === 0 && <p className="hint">{uiText('Aucune liste sur ce compte.')}</p>}
      {lists && lists.length > 0 && (
        <>
          <div className="conn-pick">
            <table className="wiz-lists">
              <thead>
                <tr><th>{`${uiText(form.listName)} (${formatNumber(lists.length)})`}</th><th>{uiText('Contacts')}</th></tr>
              </thead>
              <tbody>
                {lists.map((l) => (
                  <tr key={l.id} className={chosen?.id === l.id ? 'selected' : undefined} onClick={() => setChosen(l)}
                    onDoubleClick={() => !reading && onLoad(stageOf(l))}>
                    <td>{l.name || l.id}</td>
                    <td className="w-num">{l.count === null ? '–' : formatNumber(l.count)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <label className="conn-closed">
            <input type="checkbox" disabled={busy} checked={all} onChange={(e) => setAll(e.target.checked)} />{' '}
            {uiText('Importer aussi les désabonnés et les adresses en erreur (avec une colonne Statut)')}
          </label>
        </>
      )}
    </ConnectorFrame>
  );
}
