// Network settings (proxy) and the diagnosis of every server the application uses.
import { useEffect, useState } from 'react';
import pkg from '../../package.json';
import { appInfo, errorText, networkDiagnose, optionsGet, optionsSet, uiConfig } from '../bridge';
import type { DiagnosticRow, OptionsReply, Proxy } from '../bridge/generated';
import { uiText } from '../text';
import { CircleCheck, CircleX, Copy, X } from 'lucide-react';
import { Spinner } from './icons';
import { Modal } from '../ui/Modal';
import { BUILD_STAMP } from '../about/installation';

/** The proxy as the options hold it ("system", "direct" or "manual"; "http" or "socks5"). */
export type ProxySettings = Proxy;

export interface DiagnosisTarget {
  name: string;
  url: string;
}

/** One row of the diagnosis, as the core answers it. */
export type DiagnosisResult = DiagnosticRow;

const BUILD = BUILD_STAMP;

const trim = (u: string) => u.replace(/\/+$/, '');

/**
 * The four servers of the diagnosis, built from the configuration. The core's update check reads
 * the release manifest under the account service's address: the line checks that very address.
 */
export function diagnosisTargets(config = uiConfig): DiagnosisTarget[] {
  return [
    { name: uiText('Compte Rovure (connexion)'), url: `${trim(config.issuerUrl)}/.well-known/jwks.json` },
    { name: uiText('API Ruvarivedo'), url: `${trim(config.apiUrl)}/doc/` },
    { name: uiText('Éditeur des messages'), url: `${trim(config.editorUrl)}/` },
    { name: uiText('Mises à jour'), url: `${trim(config.issuerUrl)}/desktop/ruvarivedo/latest.json` },
  ];
}

function proxyLabel(p: ProxySettings): string {
  if (p.mode === 'manual') return `${uiText('proxy manuel')} ${p.kind} ${p.host}:${p.port}`;
  return p.mode === 'direct' ? uiText('connexion directe') : uiText('réglages du système');
}

/** The text copied for the IT department. */
export function diagnosisReport(results: DiagnosisResult[], proxy: ProxySettings, os: string, date: Date): string {
  const lines = [
    `Ruvarivedo Desktop ${pkg.version} (${BUILD})`,
    uiText('Système : {os}', { os }),
    uiText('Proxy : {proxy}', { proxy: proxyLabel(proxy) }),
    uiText('Diagnostic du {date}', { date: date.toLocaleString() }),
    '',
  ];
  for (const r of results) {
    const time = r.ms === null || r.ms === undefined ? '' : ` (${r.ms} ms)`;
    lines.push(`${r.ok ? '✓' : '✗'} ${r.name} : ${r.url}${time} : ${r.message}`);
  }
  return lines.join('\n');
}

export function ProxyForm(props: {
  proxy: ProxySettings;
  onChange(p: ProxySettings): void;
  password: string;
  onPassword(p: string): void;
  hasProxyPassword: boolean;
}) {
  const { proxy, onChange } = props;
  const set = (patch: Partial<ProxySettings>) => onChange({ ...proxy, ...patch });
  const modes: [string, string][] = [
    ['system', 'Utiliser les réglages du système (recommandé)'],
    ['direct', 'Connexion directe, sans proxy'],
    ['manual', 'Proxy manuel'],
  ];
  return (
    <div className="rv-section">
      <h4>{uiText('Proxy')}</h4>
      <p className="rv-muted rv-small">
        {uiText(
          "Utilisé pour toutes les connexions de l'application : votre compte Rovure, l'API Ruvarivedo, l'éditeur et les imports en ligne.",
        )}
      </p>
      {modes.map(([mode, label]) => (
        <label className="rv-radio" key={mode}>
          <input type="radio" name="proxy-mode" checked={proxy.mode === mode} onChange={() => set({ mode })} />
          {uiText(label)}
        </label>
      ))}
      {proxy.mode === 'manual' && (
        <>
          <div className="rv-proxy-grid">
            <label htmlFor="proxy-kind">{uiText('Type')}</label>
            <select id="proxy-kind" value={proxy.kind} onChange={(e) => set({ kind: e.target.value })}>
              <option value="http">{uiText('HTTP (HTTPS par tunnel)')}</option>
              <option value="socks5">SOCKS5</option>
            </select>
            <label htmlFor="proxy-host">{uiText('Serveur')}</label>
            <input
              id="proxy-host"
              spellCheck={false}
              placeholder="proxy.entreprise.local"
              value={proxy.host}
              onChange={(e) => set({ host: e.target.value })}
            />
            <label htmlFor="proxy-port">{uiText('Port')}</label>
            <input
              id="proxy-port"
              type="number"
              style={{ width: 80 }}
              value={proxy.port || ''}
              onChange={(e) => {
                const n = Number.parseInt(e.target.value, 10);
                set({ port: Number.isFinite(n) ? n : 0 });
              }}
            />
          </div>
          <label className="rv-radio" style={{ marginLeft: 24 }}>
            <input type="checkbox" checked={proxy.auth} onChange={(e) => set({ auth: e.target.checked })} />
            {uiText('Ce serveur demande une authentification')}
          </label>
          {proxy.auth && (
            <>
              <div className="rv-proxy-grid">
                <label htmlFor="proxy-user">{uiText('Identifiant')}</label>
                <input
                  id="proxy-user"
                  spellCheck={false}
                  value={proxy.username}
                  onChange={(e) => set({ username: e.target.value })}
                />
                <label htmlFor="proxy-password">{uiText('Mot de passe')}</label>
                <input
                  id="proxy-password"
                  type="password"
                  autoComplete="off"
                  placeholder={props.hasProxyPassword ? uiText('(enregistré : laissez vide pour le garder)') : ''}
                  value={props.password}
                  onChange={(e) => props.onPassword(e.target.value)}
                />
              </div>
              <p className="rv-muted rv-small" style={{ marginLeft: 24 }}>
                {uiText('Authentification Basic ; le mot de passe est rangé dans le trousseau du système.')}
              </p>
            </>
          )}
        </>
      )}
    </div>
  );
}

export function DiagnosisPanel({ proxy }: { proxy: ProxySettings }) {
  const [running, setRunning] = useState(false);
  const [results, setResults] = useState<DiagnosisResult[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  // Any change of the edited settings makes earlier results meaningless.
  const key = JSON.stringify(proxy);
  useEffect(() => {
    setResults(null);
    setCopied(false);
  }, [key]);

  const run = () => {
    setRunning(true);
    setResults(null);
    setFailure(null);
    setCopied(false);
    networkDiagnose(proxy, diagnosisTargets(), uiConfig.redirectPort)
      .then((r) => setResults(r))
      .catch((e: unknown) => setFailure(errorText(e)))
      .finally(() => setRunning(false));
  };

  const copy = async () => {
    try {
      const os = await appInfo()
        .then((i: { os?: unknown }) => (typeof i?.os === 'string' ? i.os : '–'))
        .catch(() => '–');
      await navigator.clipboard.writeText(diagnosisReport(results ?? [], proxy, os, new Date()));
      setCopied(true);
    } catch (e) {
      setFailure(errorText(e));
    }
  };

  return (
    <div className="rv-section">
      <h4>{uiText('Diagnostic')}</h4>
      <p className="rv-muted rv-small">
        {uiText(
          "Vérifie que chaque serveur utilisé par l'application est joignable depuis ce poste, avec les réglages ci-dessus, avant même de les enregistrer (et, pour l'authentification, le mot de passe déjà enregistré).",
        )}
      </p>
      <button className="rv-btn" disabled={running} onClick={run}>
        {running && <Spinner size={14} />} {uiText('Lancer le diagnostic')}
      </button>
      {failure && <p className="rv-fail rv-small">{failure}</p>}
      {results && (
        <>
          <ul className="rv-results">
            {results.map((r, i) => (
              <li key={i}>
                <span className={r.ok ? 'rv-ok' : 'rv-fail'}>{r.ok ? <CircleCheck size={15} /> : <CircleX size={15} />}</span>
                <div>
                  <strong>{r.name}</strong>
                  {r.ms !== null && r.ms !== undefined && <span className="rv-muted"> · {uiText('{ms} ms', { ms: r.ms })}</span>}
                  <div className="rv-muted rv-small rv-break">{r.url}</div>
                  <div className={`rv-small${r.ok ? '' : ' rv-fail'}`}>{r.message}</div>
                </div>
              </li>
            ))}
          </ul>
          {results.some((r) => !r.ok) && (
            <p className="rv-muted rv-small">
              {uiText(
                "En entreprise, transmettez le rapport à votre service informatique : il indique les adresses à autoriser. Vous pouvez aussi l'envoyer au support Rovure.",
              )}
            </p>
          )}
          <button className="rv-btn" onClick={copy}>
            <Copy size={14} /> {copied ? uiText('Rapport copié') : uiText('Copier le rapport')}
          </button>
        </>
      )}
    </div>
  );
}


/** The password argument of the save: typed, kept (null) or erased (""). */
export function passwordArgument(proxy: ProxySettings, typed: string, hasSaved: boolean): string | null {
  if (proxy.mode === 'manual' && proxy.auth) return typed ? typed : null;
  return hasSaved ? '' : null;
}

export function NetworkDialog({ onClose }: { onClose(): void }) {
  const [reply, setReply] = useState<OptionsReply | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [proxy, setProxy] = useState<ProxySettings | null>(null);
  const [password, setPassword] = useState('');
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);

  useEffect(() => {
    optionsGet()
      .then((r) => {
        setReply(r);
        setProxy({ ...r.options.proxy });
      })
      .catch((e: unknown) => setLoadError(errorText(e)));
  }, []);

  const save = () => {
    if (!reply || !proxy) return;
    setSaving(true);
    setSaveError(null);
    optionsSet({ ...reply.options, proxy }, passwordArgument(proxy, password, reply.hasProxyPassword))
      .then(() => onClose())
      .catch((e: unknown) => setSaveError(errorText(e)))
      .finally(() => setSaving(false));
  };

  return (
    <Modal backdrop="rv-backdrop" boxClass="rv-dialog" nudge="rv-nudge" label={uiText('Réseau et diagnostic')}>
      <header>
        <h3>{uiText('Réseau et diagnostic')}</h3>
        <button className="rv-link" disabled={saving} onClick={onClose} aria-label={uiText('Fermer')}>
          <X size={16} />
        </button>
      </header>
      <div className="rv-dialog-body">
        {loadError ? (
          <p className="rv-fail">{loadError}</p>
        ) : !proxy || !reply ? (
          <Spinner size={18} />
        ) : (
          <>
            <ProxyForm
              proxy={proxy}
              onChange={setProxy}
              password={password}
              onPassword={setPassword}
              hasProxyPassword={reply.hasProxyPassword}
            />
            <DiagnosisPanel proxy={proxy} />
          </>
        )}
      </div>
      {saveError && (
        <p className="rv-fail rv-small" style={{ margin: '0 16px' }}>
          {saveError}
        </p>
      )}
      <footer>
        <button className="rv-btn rv-btn-primary" disabled={saving || !reply} onClick={save}>
          {uiText('Enregistrer')}
        </button>
        <button className="rv-btn" disabled={saving} onClick={onClose}>
          {uiText('Annuler')}
        </button>
      </footer>
    </Modal>
  );
}
