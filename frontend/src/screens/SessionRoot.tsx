// The root of the interface: restores the saved session at start, then shows the sign-in
// screen or the signed-in place.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { errorText, i18nSet, inApp, restoreSession, signOut } from '../bridge';
import { setCurrentLocale, uiText } from '../text';
import { SignInScreen } from './SignInScreen';
import { Spinner } from './icons';
import './signin.css';

export interface UserProfile {
  userUuid: string;
  email: string;
  technicalId: string;
  onBehalfOf: string | null;
  accountName: string | null;
  isAdmin: boolean;
  timezone: string | null;
  locale: string | null;
}

export interface SessionActions {
  signOut(): void;
  changeAccount(): void;
}

export type ShellRenderer = (session: UserProfile, actions: SessionActions) => ReactNode;

/** Who the session belongs to, as shown: the client account when working on its behalf. */
export function displayName(p: UserProfile): string {
  return p.onBehalfOf || p.email;
}

// Until the application's shell is drawn here, the signed-in place names the user.
function SignedInPlaceholder({ session, actions }: { session: UserProfile; actions: SessionActions }) {
  return (
    <main className="rv-placeholder">
      <p>{uiText('Connecté en tant que {name}', { name: displayName(session) })}</p>
      <div style={{ display: 'flex', gap: 8 }}>
        <button className="rv-btn" onClick={actions.changeAccount}>
          {uiText('Changer de compte')}
        </button>
        <button className="rv-btn" onClick={actions.signOut}>
          {uiText('Se déconnecter')}
        </button>
      </div>
    </main>
  );
}

export function SessionRoot({ shell }: { shell?: ShellRenderer }) {
  const [restoring, setRestoring] = useState(inApp());
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const [session, setSession] = useState<UserProfile | null>(null);
  const [autoStart, setAutoStart] = useState(false);
  const [, setLanguageStamp] = useState(0);

  const makeCurrent = useCallback((p: UserProfile) => {
    if (p.locale) {
      const next = p.locale.toLowerCase().startsWith('en') ? 'en' : 'fr';
      setCurrentLocale(next);
      i18nSet(next).catch(() => {});
      setLanguageStamp((n) => n + 1);
    }
    setSession(p);
  }, []);

  const restore = useCallback(() => {
    if (!inApp()) {
      setRestoring(false);
      return;
    }
    setRestoring(true);
    setRestoreError(null);
    restoreSession()
      .then((p: UserProfile | null) => {
        if (p) makeCurrent(p);
      })
      .catch((e: unknown) => setRestoreError(errorText(e)))
      .finally(() => setRestoring(false));
  }, [makeCurrent]);

  useEffect(restore, [restore]);

  const leave = useCallback((again: boolean) => {
    const done = () => {
      setSession(null);
      if (again) setAutoStart(true);
    };
    if (inApp()) signOut().catch(() => {}).finally(done);
    else done();
  }, []);

  if (restoring) {
    return (
      <main className="rv-restoring">
        <Spinner size={26} />
        <span>{uiText('Ouverture de votre session…')}</span>
      </main>
    );
  }
  if (session) {
    const actions: SessionActions = { signOut: () => leave(false), changeAccount: () => leave(true) };
    return shell ? <>{shell(session, actions)}</> : <SignedInPlaceholder session={session} actions={actions} />;
  }
  return (
    <SignInScreen
      restoreError={restoreError}
      onRetryRestore={restore}
      autoStart={autoStart}
      onAutoStarted={() => setAutoStart(false)}
      onSignedIn={(p) => {
        setRestoreError(null);
        setAutoStart(false);
        makeCurrent(p);
      }}
    />
  );
}
