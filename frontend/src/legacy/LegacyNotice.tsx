// The welcome of users who come from the previous product generation: where their campaigns
// went and how they open now.
import { FileText, FolderOpen, KeyRound, Sparkles, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { appInfo, legacyNoticeDismiss, legacyStatus } from '../bridge';
import { SUPPORT_EMAIL, SUPPORT_PHONE, openLink } from '../app/support';
import { richText, uiText } from '../text';
import { Modal } from '../ui/Modal';
import { showError } from '../ui/notice';
import './legacy.css';

export interface LegacyNoticeProps {
  /** The shell offers to open an old campaign at once; the sign-in screen does not. */
  onOpenCampaign?: () => void;
  onClose(): void;
}

const POINTS = [
  {
    icon: KeyRound,
    title: 'Votre connexion',
    text: 'Elle se fait maintenant avec votre compte Rovure, dans votre navigateur : le même que pour nos applications en ligne.',
  },
  {
    icon: FolderOpen,
    title: 'Vos anciennes campagnes',
    text: "Elles n'ont pas bougé : dans {folder}, ou dans votre Cloud. Ouvrez-les par « Ouvrir une campagne… » : chacune est convertie au nouveau format (.ruvarivedo), l'ancien fichier reste intact. Enregistrez la nouvelle pour la garder.",
  },
  {
    icon: FileText,
    title: 'Vos messages',
    text: "Un message de l'éditeur avancé est repris dans le nouvel éditeur à sa première ouverture : relisez-le et envoyez-vous un test avant le vrai envoi.",
  },
];

/** The previous version's campaigns folder, written as the system the application runs on writes folders. */
export function oldCampaignsFolder(os: string): string {
  return os.startsWith('Windows') ? 'Documents\\Ruvarivedo\\Campagnes' : 'Documents/Ruvarivedo/Campagnes';
}

let shownThisRun = false;

/** Whether the welcome is still due (once a run, while the core says so; a failure: no). */
export async function legacyNoticeDue(): Promise<boolean> {
  if (shownThisRun) return false;
  try {
    return !!(await legacyStatus())?.notice && !shownThisRun;
  } catch {
    return false;
  }
}

/** Called as the welcome is drawn: it is not shown again during this run. */
export function claimLegacyNotice(): boolean {
  if (shownThisRun) return false;
  shownThisRun = true;
  return true;
}

/** A welcome whose screen went before the user closed it (a sign-in that ended under it): the
 * next screen shows it again. */
export function releaseLegacyNotice(): void {
  shownThisRun = false;
}

export function LegacyNotice(p: LegacyNoticeProps) {
  const [hide, setHide] = useState(false);
  const ok = useRef<HTMLButtonElement>(null);
  useEffect(() => ok.current?.focus(), []);
  // This build's own system until the core names it.
  const [folder, setFolder] = useState(() => oldCampaignsFolder(navigator.userAgent.includes('Windows') ? 'Windows' : 'Linux'));
  useEffect(() => {
    appInfo()
      .then((info) => setFolder(oldCampaignsFolder(info.os)))
      .catch(() => undefined);
  }, []);
  const close = async (open: boolean) => {
    if (hide) {
      try {
        await legacyNoticeDismiss();
      } catch (e) {
        showError(e);
      }
    }
    p.onClose();
    if (open) p.onOpenCampaign?.();
  };
  const heading = uiText('Bienvenue dans le nouvel Ruvarivedo');
  return (
    <Modal layer="host" className="legacy-notice" label={heading} onEscape={() => void close(false)}>
      <div className="legacy-notice-band">
        <span className="legacy-notice-tile">
          <Sparkles size={22} />
        </span>
        <div>
          <h2>{heading}</h2>
          <p className="muted">{uiText("L'ancienne version a été remplacée par celle-ci. Voici l'essentiel pour vous y retrouver.")}</p>
        </div>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} onClick={() => void close(false)}>
          <X size={16} />
        </button>
      </div>
      <ul className="legacy-notice-points">
        {POINTS.map(({ icon: Icon, title, text }) => (
          <li key={title}>
            <span className="legacy-notice-point-tile">
              <Icon size={18} />
            </span>
            <div>
              <b>{uiText(title)}</b>
              <p className="muted">{uiText(text, { folder })}</p>
            </div>
          </li>
        ))}
      </ul>
      <p className="muted small legacy-notice-help">
        {richText('Une question ? Appelez-nous au {phone} ou écrivez-nous à {email}.', {
          phone: (
            <a href="#" onClick={(e) => (e.preventDefault(), void openLink(`tel:${SUPPORT_PHONE.replace(/[^+\d]/g, '')}`))}>
              {SUPPORT_PHONE}
            </a>
          ),
          email: (
            <a href="#" onClick={(e) => (e.preventDefault(), void openLink(`mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent('Ruvarivedo Desktop')}`))}>
              {SUPPORT_EMAIL}
            </a>
          ),
        })}
      </p>
      <div className="dialog-foot">
        <label className="legacy-notice-hide">
          <input type="checkbox" checked={hide} onChange={(e) => setHide(e.target.checked)} /> {uiText('Ne plus afficher ce message')}
        </label>
        <span className="spacer" />
        {p.onOpenCampaign && (
          <button className="btn" onClick={() => void close(true)}>
            <FolderOpen size={16} /> {uiText('Ouvrir une ancienne campagne…')}
          </button>
        )}
        <button ref={ok} className="btn btn-primary" onClick={() => void close(false)}>
          {uiText("C'est noté")}
        </button>
      </div>
    </Modal>
  );
}
