// The E-deal form: the API's access address and security token, "Connexion" that lists the
// account's populations of persons, and the population to import.
import { useEffect, useMemo, useState } from 'react';
import { edealPopulations, errorText, importStageEdeal } from '../../bridge';
import type { EdealPopulation } from '../../bridge/generated';
import { uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { ConnectorFrame, SaveField, SecretField, TextField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export function EdealForm({ reading, onReady, onLoad }: ConnectorFormProps) {
  const saved = useSavedConnection('edeal');
  const [url, setUrl] = useState('');
  const [token, setToken] = useState('');
  const [hasToken, setHasToken] = useState(false);
  const [save, setSave] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [populations, setPopulations] = useState<EdealPopulation[] | null>(null);
  const [chosen, setChosen] = useState<EdealPopulation | null>(null);
  const [search, setSearch] = useState('');

  useEffect(() => {
    if (!saved) return;
    setUrl(savedText(saved, 'url'));
    setHasToken(savedFlag(saved, 'hasToken', false));
    setSave(true);
  }, [saved]);

  const stageOf = (p: EdealPopulation) => () => importStageEdeal(url, token, p.id, p.name);
  useEffect(() => {
    onReady(chosen ? stageOf(chosen) : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- stageOf is made anew at each render: the effect is keyed on the values it reads
  }, [chosen, url, token, onReady]);

  const connect = async () => {
    setError(null);
    setPopulations(null);
    setChosen(null);
    setLoading(true);
    try {
      setPopulations(await edealPopulations(url, token, save));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const shown = useMemo(() => {
    const needle = search.trim().toLowerCase();
    return (populations ?? []).filter((p) => needle === '' || p.name.toLowerCase().includes(needle));
  }, [populations, search]);
  const busy = loading || reading;
  const canConnect = url.trim() !== '' && (token.trim() !== '' || hasToken) && !busy;

  return (
    <ConnectorFrame title="E-deal" reading={false} readingText="" error={error}
      fields={<>
        <TextField id="edeal-url" label={uiText("Adresse d'accès à l'API :")} autoFocus disabled={busy} placeholder="https://…" value={url}
          onChange={setUrl} />
        <SecretField id="edeal-token" label={uiText('Jeton de sécurité :')} disabled={busy} kept={hasToken} value={token} onChange={setToken} />
        <SaveField disabled={busy} checked={save} onChange={setSave} />
        <span />
        <ConnectButton disabled={!canConnect} loading={loading} onConnect={() => void connect()} />
      </>}>
      {populations && (
        <>
          <input className="conn-search" spellCheck={false} placeholder={uiText('Rechercher une population…')} value={search}
            onChange={(e) => setSearch(e.target.value)} />
          <div className="conn-pick">
            <table className="wiz-lists">
              <thead>
                <tr><th>{uiText('Population ({n})', { n: String(populations.length) })}</th></tr>
              </thead>
              <tbody>
                {shown.map((p) => (
                  <tr key={p.id} className={chosen?.id === p.id ? 'selected' : undefined} onClick={() => setChosen(p)}
                    onDoubleClick={() => !reading && onLoad(stageOf(p))}>
                    <td>{p.name}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p className="hint small">
            {uiText("Une ligne par adresse e-mail de la personne (principale et contacts). La lecture d'une grande population peut prendre un moment.")}
          </p>
        </>
      )}
    </ConnectorFrame>
  );
}
