// The sign-in screen: a brand panel and a card from which the sign-in runs in the browser.
import { useEffect, useRef, useState } from 'react';
import { LegacyNotice, claimLegacyNotice, legacyNoticeDue, releaseLegacyNotice } from '../legacy/LegacyNotice';
import pkg from '../../package.json';
import logo from '../assets/logo-ruvarivedo.svg';
import { cancelSignIn, errorText, inApp, onSignInAddress, onSignInNoBrowser, signIn } from '../bridge';
import { lookupText, uiText, uiTextIn } from '../text';
import { Check, Copy, ExternalLink, Network, RotateCw, Shield } from 'lucide-react';
import { Spinner } from './icons';
import { NetworkDialog } from './NetworkDialog';
import type { UserProfile } from './SessionRoot';
import { BUILD_STAMP } from '../about/installation';

export const CANCELLED = 'Connexion annulée.';
const BUILD = BUILD_STAMP;

function isCancellation(message: string): boolean {
  return message === CANCELLED || message === lookupText(CANCELLED);
}

type Phase = { kind: 'idle' } | { kind: 'waiting' } | { kind: 'failed'; message: string };

export interface SignInScreenProps {
  restoreError: string | null;
  onRetryRestore(): void;
  autoStart: boolean;
  onAutoStarted(): void;
  onSignedIn(profile: UserProfile): void;
}

export function SignInScreen(props: SignInScreenProps) {
  const [phase, setPhase] = useState<Phase>({ kind: 'idle' });
  const [network, setNetwork] = useState(false);
  const [welcome, setWelcome] = useState(false);
  const [address, setAddress] = useState<string | null>(null);
  const [noBrowser, setNoBrowser] = useState(false);
  const app = inApp();
  const started = useRef(false);

  const start = () => {
    setPhase({ kind: 'waiting' });
    setAddress(null);
    setNoBrowser(false);
    // Listened to before the call: the core names the address as it opens the browser, and says
    // when no browser opened it.
    const stopAddress = onSignInAddress(setAddress);
    const stopNoBrowser = onSignInNoBrowser(() => setNoBrowser(true));
    signIn()
      .then((p: UserProfile) => props.onSignedIn(p))
      .catch((e: unknown) => {
        const message = errorText(e);
        setPhase(isCancellation(message) ? { kind: 'idle' } : { kind: 'failed', message });
      })
      .finally(() => {
        stopAddress();
        stopNoBrowser();
      });
  };

  // Users of the previous generation are welcomed here already when they must sign in first. A
  // sign-in that ends while the welcome is up takes this screen away: the signed-in place then
  // shows the welcome instead, as the user has not closed it.
  const welcomeUp = useRef(false);
  useEffect(() => {
    let live = true;
    void legacyNoticeDue().then((due) => {
      if (!live || !due || !claimLegacyNotice()) return;
      welcomeUp.current = true;
      setWelcome(true);
    });
    return () => {
      live = false;
      if (welcomeUp.current) releaseLegacyNotice();
    };
  }, []);

  useEffect(() => {
    if (props.autoStart && app && !started.current) {
      started.current = true;
      props.onAutoStarted();
      start();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- an asked auto-start starts once (started), whatever else changed
  }, [props.autoStart]);

  return (
    <div className="rv-signin">
      <aside className="rv-brand">
        <div className="rv-brand-tile">
          <img src={logo} alt="" />
        </div>
        <h1>Ruvarivedo</h1>
        <div>{uiText('Vos campagnes, vos listes, votre poste.')}</div>
        <ul>
          {[
            'Destinataires gérés en local, une liste par campagne',
            'Éditeur et envoi via votre compte Rovure',
            "Reprise des campagnes de l'ancienne version",
          ].map((point) => (
            <li key={point}>
              <Check size={16} />
              <span>{uiText(point)}</span>
            </li>
          ))}
        </ul>
        <div className="rv-brand-foot">
          {uiText('Version {version}', { version: pkg.version })}
          <br />
          {uiText('Build : {build}', { build: BUILD })}
        </div>
      </aside>
      <section className="rv-signin-panel">
        {phase.kind === 'waiting' ? (
          <div className="rv-card" style={{ textAlign: 'center', justifyItems: 'center' }}>
            <Spinner size={28} />
            <h2>{uiText('Terminez la connexion dans votre navigateur')}</h2>
            <p className="rv-muted">
              {noBrowser
                ? uiText(
                    "Aucun navigateur n'a pu s'ouvrir sur ce poste. Ouvrez l'adresse ci-dessous dans un navigateur de ce poste, connectez-vous et cliquez sur « Autoriser » : l'application s'ouvrira d'elle-même.",
                  )
                : uiText(
                    "Une page du compte Rovure vient de s'ouvrir dans votre navigateur. Connectez-vous si besoin, vérifiez le compte qui sera ouvert et cliquez sur « Autoriser » : l'application s'ouvrira d'elle-même.",
                  )}
            </p>
            {address && <SignInAddress address={address} noBrowser={noBrowser} />}
            <button className="rv-btn" onClick={() => cancelSignIn().catch(() => {})}>
              {uiText('Annuler')}
            </button>
          </div>
        ) : (
          <div className="rv-card">
            <h2>{uiTextIn('écran de connexion', 'Connexion')}</h2>
            <p className="rv-muted">
              {uiText(
                "Utilisez votre compte Rovure. La connexion se fait dans votre navigateur habituel ; votre mot de passe n'est jamais saisi dans l'application.",
              )}
            </p>
            {phase.kind === 'failed' && (
              <div className="rv-alert" role="alert">
                {phase.message}
              </div>
            )}
            {props.restoreError && phase.kind !== 'failed' ? (
              <>
                <div className="rv-alert" role="alert">
                  {props.restoreError}
                </div>
                <button className="rv-btn rv-btn-primary rv-btn-wide" disabled={!app} onClick={props.onRetryRestore}>
                  <RotateCw size={16} /> {uiText('Réessayer')}
                </button>
                <button className="rv-btn rv-btn-wide" disabled={!app} onClick={start}>
                  <Shield size={16} /> {uiText('Se reconnecter dans le navigateur')}
                </button>
              </>
            ) : (
              <button className="rv-btn rv-btn-primary rv-btn-wide" disabled={!app} onClick={start}>
                <Shield size={16} /> {uiText('Se connecter avec mon compte Rovure')}
                <span style={{ opacity: 0.7 }}>
                  <ExternalLink size={12} />
                </span>
              </button>
            )}
            {!app && (
              <p className="rv-muted rv-small">{uiText("La connexion SSO n'est disponible que dans l'application installée.")}</p>
            )}
            <button className="rv-link" onClick={() => setNetwork(true)}>
              <Network size={14} /> {uiText('Réseau et diagnostic')}
            </button>
          </div>
        )}
      </section>
      {network && <NetworkDialog onClose={() => setNetwork(false)} />}
      {welcome && (
        <LegacyNotice
          onClose={() => {
            welcomeUp.current = false;
            setWelcome(false);
          }}
        />
      )}
    </div>
  );
}

/** The sign-in page's address, for a machine where no browser opened it. */
function SignInAddress({ address, noBrowser }: { address: string; noBrowser: boolean }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard.writeText(address).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <div className="rv-address">
      <label className="rv-muted rv-small" htmlFor="rv-address-field">
        {noBrowser
          ? uiText('Adresse de la page de connexion :')
          : uiText("Aucune page ne s'est ouverte ? Ouvrez cette adresse dans un navigateur :")}
      </label>
      <div className="rv-address-row">
        <input id="rv-address-field" readOnly value={address} onFocus={(e) => e.currentTarget.select()} />
        <button className="rv-btn" onClick={copy}>
          <Copy size={14} /> {copied ? uiText('Copié') : uiText("Copier l'adresse")}
        </button>
      </div>
    </div>
  );
}
