// The Weezevent form: the API key, user and password, "Connexion" that lists the account's
// events (finished ones on request), and the event whose participants are imported.
import { useEffect, useState } from 'react';
import { errorText, importStageWeezevent, weezeventEvents } from '../../bridge';
import type { WeezeventEvent } from '../../bridge/generated';
import { formatCalendarDate } from '../../dates';
import { uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { ConnectorFrame, SaveField, SecretField, TextField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export function WeezeventForm({ reading, onReady, onLoad }: ConnectorFormProps) {
  const saved = useSavedConnection('weezevent');
  const [apiKey, setApiKey] = useState('');
  const [hasKey, setHasKey] = useState(false);
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [hasPassword, setHasPassword] = useState(false);
  const [withClosed, setWithClosed] = useState(false);
  const [save, setSave] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [events, setEvents] = useState<WeezeventEvent[] | null>(null);
  const [chosen, setChosen] = useState<WeezeventEvent | null>(null);

  useEffect(() => {
    if (!saved) return;
    setUser(savedText(saved, 'user'));
    setHasKey(savedFlag(saved, 'hasApiKey', false));
    setHasPassword(savedFlag(saved, 'hasPassword', false));
    setWithClosed(savedFlag(saved, 'withClosed', false));
    setSave(true);
  }, [saved]);

  const stageOf = (e: WeezeventEvent) => () => importStageWeezevent(apiKey, user, password, e.id, e.name);
  useEffect(() => {
    onReady(chosen ? stageOf(chosen) : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- stageOf is made anew at each render: the effect is keyed on the values it reads
  }, [chosen, apiKey, user, password, onReady]);

  const connect = async (closed: boolean) => {
    setError(null);
    setEvents(null);
    setChosen(null);
    setLoading(true);
    try {
      setEvents(await weezeventEvents(apiKey, user, password, closed, save));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };
  const toggleClosed = (closed: boolean) => {
    setWithClosed(closed);
    void connect(closed);
  };

  const busy = loading || reading;
  const canConnect = (apiKey.trim() !== '' || hasKey) && user.trim() !== '' && (password !== '' || hasPassword) && !busy;

  return (
    <ConnectorFrame title="Weezevent" reading={reading} readingText={uiText('Lecture des participants Weezevent…')} error={error}
      hint={<>{uiText("La clé d'API se demande à Weezevent")} (api.weezevent.com){uiText('. Une ligne par billet, sauf les billets supprimés.')}</>}
      fields={<>
        <SecretField id="wz-key" label={uiText("Clé d'API :")} autoFocus disabled={busy} kept={hasKey} value={apiKey} onChange={setApiKey} />
        <TextField id="wz-user" label={uiText('Utilisateur :')} disabled={busy} value={user} onChange={setUser} />
        <SecretField id="wz-password" label={uiText('Mot de passe :')} disabled={busy} kept={hasPassword} value={password} onChange={setPassword} />
        <SaveField disabled={busy} checked={save} onChange={setSave} />
        <span />
        <ConnectButton disabled={!canConnect} loading={loading} onConnect={() => void connect(withClosed)} />
      </>}>
      {(events || error) && (
        <label className="conn-closed">
          <input type="checkbox" disabled={busy} checked={withClosed} onChange={(e) => toggleClosed(e.target.checked)} />{' '}
          {uiText('Afficher aussi les événements terminés')}
        </label>
      )}
      {events && (
        <div className="conn-pick">
          <table className="wiz-lists">
            <thead>
              <tr><th>{uiText('Événement')}</th><th>{uiText('Date')}</th><th>{uiText('Participants')}</th><th>{uiText('Ventes')}</th></tr>
            </thead>
            <tbody>
              {events.map((e) => (
                <tr key={e.id} className={chosen?.id === e.id ? 'selected' : undefined} onClick={() => setChosen(e)}
                  onDoubleClick={() => !reading && onLoad(stageOf(e))}>
                  <td>{e.name}</td>
                  <td>{formatCalendarDate(e.start)}</td>
                  <td className="w-num">{e.participants}</td>
                  <td>{e.status}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </ConnectorFrame>
  );
}
