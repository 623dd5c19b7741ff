// The MySQL form: the server, its port, the database and the account, "Connexion" that lists the
// tables and views, then a table to import or a query of the user's own.
import { useEffect, useState } from 'react';
import { errorText, importStageMysql, mysqlTables } from '../../bridge';
import type { MysqlConnection, MysqlTable } from '../../bridge/generated';
import { markText, uiText } from '../../text';
import { ConnectButton } from './ConnectButton';
import { ConnectorFrame, SaveCheck, SecretField, TextField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

const KINDS: Record<string, string> = { vue: markText('vue'), table: markText('table') };
const kindText = (kind: string) => (KINDS[kind] ? uiText(KINDS[kind]) : kind);

export function MysqlForm({ reading, onReady, onLoad }: ConnectorFormProps) {
  const saved = useSavedConnection('mysql');
  const [host, setHost] = useState('');
  const [port, setPort] = useState('');
  const [database, setDatabase] = useState('');
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [hasPassword, setHasPassword] = useState(false);
  const [tls, setTls] = useState(false);
  const [save, setSave] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [tables, setTables] = useState<MysqlTable[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [useQuery, setUseQuery] = useState(false);
  const [query, setQuery] = useState('');

  useEffect(() => {
    if (!saved) return;
    setHost(savedText(saved, 'host'));
    // No saved port: the box stays empty and shows 3306, the port then used.
    setPort(typeof saved.port === 'number' ? String(saved.port) : '');
    setDatabase(savedText(saved, 'database'));
    setUser(savedText(saved, 'user'));
    setHasPassword(savedFlag(saved, 'hasPassword', false));
    setTls(savedFlag(saved, 'tls', false));
    setSave(true);
  }, [saved]);

  const connection = (): MysqlConnection => ({ host, port: port === '' ? null : Number(port), database, user, password, tls });
  const stageOf = (table: string | null, text: string | null) => () => importStageMysql(connection(), table, text);
  useEffect(() => {
    if (useQuery) onReady(query.trim() !== '' ? stageOf(null, query) : null);
    else onReady(chosen !== null ? stageOf(chosen, null) : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- stageOf is made anew at each render: the effect is keyed on the values it reads
  }, [useQuery, query, chosen, host, port, database, user, password, tls, onReady]);

  // The list belongs to the connection it was read with: any change asks for a new "Connexion".
  const edit = (set: (v: string) => void) => (value: string) => {
    set(value);
    setTables(null);
    setChosen(null);
  };

  const connect = async () => {
    setError(null);
    setTables(null);
    setChosen(null);
    setLoading(true);
    try {
      setTables(await mysqlTables(connection(), save));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const busy = loading || reading;
  const canConnect = host.trim() !== '' && database.trim() !== '' && user.trim() !== '' && !busy;

  return (
    <ConnectorFrame title="MySQL" reading={reading} readingText={uiText('Lecture des données MySQL…')} error={error}
      fields={<>
        <label htmlFor="my-host">{uiText('Serveur :')}</label>
        <span className="conn-inline">
          <input id="my-host" autoFocus spellCheck={false} disabled={busy} placeholder="mysql.exemple.fr" value={host}
            onChange={(e) => edit(setHost)(e.target.value)} />
          <input id="my-port" className="conn-port" spellCheck={false} disabled={busy} inputMode="numeric" placeholder="3306"
            title={uiText('Port')} aria-label={uiText('Port')} value={port}
            onChange={(e) => edit(setPort)(e.target.value.replace(/[^0-9]/g, ''))} />
        </span>
        <TextField id="my-database" label={uiText('Base de données :')} disabled={busy} value={database} onChange={edit(setDatabase)} />
        <TextField id="my-user" label={uiText('Utilisateur :')} disabled={busy} value={user} onChange={edit(setUser)} />
        <SecretField id="my-password" label={uiText('Mot de passe :')} disabled={busy} kept={hasPassword} value={password}
          onChange={edit(setPassword)} />
        <span />
        <span className="conn-checks">
          <label>
            <input type="checkbox" disabled={busy} checked={tls} onChange={(e) => {
              setTls(e.target.checked);
              setTables(null);
              setChosen(null);
            }} /> {uiText('Connexion chiffrée (TLS)')}
          </label>
          <SaveCheck disabled={busy} checked={save} onChange={setSave} />
        </span>
        <span />
        <ConnectButton disabled={!canConnect} loading={loading} onConnect={() => void connect()} />
      </>}>
      {tables && (
        <>
          <label className="conn-closed">
            <input type="checkbox" disabled={busy} checked={useQuery} onChange={(e) => setUseQuery(e.target.checked)} />{' '}
            {uiText("Utiliser une requête SQL plutôt qu'une table")}
          </label>
          {useQuery ? (
            <textarea className="conn-query" spellCheck={false} disabled={busy} aria-label={uiText("Utiliser une requête SQL plutôt qu'une table")}
              placeholder="SELECT email, nom, prenom FROM clients WHERE actif = 1" value={query}
              onChange={(e) => setQuery(e.target.value)} />
          ) : (
            <div className="conn-pick">
              <table className="wiz-lists">
                <thead>
                  <tr><th>{uiText('Table ({n})', { n: String(tables.length) })}</th><th>{uiText('Type')}</th></tr>
                </thead>
                <tbody>
                  {tables.map((t) => (
                    <tr key={t.name} className={chosen === t.name ? 'selected' : undefined} onClick={() => setChosen(t.name)}
                      onDoubleClick={() => !reading && onLoad(stageOf(t.name, null))}>
                      <td>{t.name}</td>
                      <td>{kindText(t.kind)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <p className="hint small">
            {uiText("Lecture seule : rien n'est jamais modifié dans la base. Une requête saisie doit être une lecture (SELECT…).")}
          </p>
        </>
      )}
    </ConnectorFrame>
  );
}
