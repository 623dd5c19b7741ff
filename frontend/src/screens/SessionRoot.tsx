// The root of the interface: restores the saved session at start, then shows the sign-in
// screen or the signed-in place.
import { Fragment, useCallback, useEffect, useState, type ReactNode } from 'react';
import { errorText, inApp, restoreSession, setConsentBy, signOut } from '../bridge';
import type { UserProfile } from '../bridge/generated';
import { setDisplayZone } from '../dates';
import { localeFromTag, setLocale, uiText, useLocale } from '../text';
import { SignInScreen } from './SignInScreen';
import { Spinner } from './icons';
import './signin.css';

export type { UserProfile };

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
  // A change of language rebuilds the screen below: every text is translated again.
  const locale = useLocale();

  const makeCurrent = useCallback((p: UserProfile) => {
    if (p.locale) setLocale(localeFromTag(p.locale));
    setConsentBy(p.email);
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
      setConsentBy(null);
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
    // The profile's zone is in force before the shell draws its first date.
    setDisplayZone(session.timezone);
    return shell ? (
      <Fragment key={locale}>{shell(session, actions)}</Fragment>
    ) : (
      <SignedInPlaceholder key={locale} session={session} actions={actions} />
    );
  }
  return (
    <SignInScreen
      key={locale}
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
