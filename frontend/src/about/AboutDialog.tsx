// "À propos": the version and build, who is signed in, the system and its folders, with a way to
// copy it all for the support and to look for an update.
import { Copy, Download, Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import logo from '../assets/logo-ruvarivedo.svg';
import { AccountDialog } from '../account/AccountDialog';
import { appInfo, errorText } from '../bridge';
import { PRODUCT_VERSION } from '../app/StatusBar';
import { shellPresent } from '../shell';
import { uiText } from '../text';
import { showNotice } from '../ui/notice';
import { identityLines, installationText, systemLines, BUILD_STAMP, type AppInfo, type Identity } from './installation';
import './about.css';

export interface AboutDialogProps {
  who: Identity;
  onClose(): void;
  /** Closes the dialog and runs the interactive update check. */
  onCheckUpdate?(): void;
}

export function AboutDialog(p: AboutDialogProps) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const inShell = shellPresent();
  useEffect(() => {
    closeButton.current?.focus();
    appInfo().then(
      (reply) => setInfo(reply),
      (e) => showNotice(errorText(e), true, { level: 'error' }),
    );
  }, []);
  const copy = () => {
    const text = installationText(PRODUCT_VERSION, p.who, info, inShell);
    navigator.clipboard.writeText(text).then(
      () => showNotice(uiText('Informations copiées : collez-les dans votre message au support.')),
      () => showNotice(uiText('Copie impossible : sélectionnez le texte à la main.'), true),
    );
  };
  const lines = [...identityLines(p.who), ...(info ? systemLines(info, inShell) : [])];
  return (
    <AccountDialog
      icon={Info}
      title={uiText('À propos')}
      label={uiText("À propos d'Ruvarivedo")}
      canClose
      onClose={p.onClose}
      footer={
        <>
          <button className="btn" disabled={!info} onClick={copy}>
            <Copy size={14} /> {uiText('Copier les informations')}
          </button>
          {inShell && p.onCheckUpdate && (
            <button
              className="btn"
              onClick={() => {
                p.onClose();
                p.onCheckUpdate?.();
              }}
            >
              <Download size={14} /> {uiText('Rechercher une mise à jour')}
            </button>
          )}
          <span className="spacer" />
          <button ref={closeButton} className="btn btn-primary" onClick={p.onClose}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <div className="about">
        <div className="about-head">
          <span className="about-logo">
            <img src={logo} alt="" />
          </span>
          <div>
            <div className="about-name">Ruvarivedo</div>
            <div className="muted">
              {uiText('Version {version}', { version: PRODUCT_VERSION })}
              {info ? ` (${info.build})` : ''}
              <br />
              {uiText('Build : {build}', { build: BUILD_STAMP })}
            </div>
          </div>
        </div>
        <dl className="about-lines">
          {lines.map(([label, value]) => (
            <div key={label}>
              <dt className="muted">{label}</dt>
              <dd title={value}>{value}</dd>
            </div>
          ))}
        </dl>
        <p className="muted small">
          {uiText(
            "Réalisé avec WebKitGTK, React et SQLite, ainsi que d'autres composants libres.",
          )}
          <br />
          {uiText('© {year} Rovure. Tous droits réservés.', { year: String(new Date().getFullYear()) })}
        </p>
      </div>
    </AccountDialog>
  );
}
