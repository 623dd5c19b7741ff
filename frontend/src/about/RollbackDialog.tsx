// "Ancienne version": what a return to the previous version does to the campaigns, an optional
// word for the support (sent through the user's mail program), and the way back itself.
import { History, Phone, RotateCcwClock } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AccountDialog } from '../account/AccountDialog';
import { appInfo } from '../bridge';
import { PRODUCT_VERSION } from '../app/StatusBar';
import { SUPPORT_EMAIL, SUPPORT_PHONE, openLink, telLink } from '../app/support';
import { shellPresent } from '../shell';
import { richText, uiText } from '../text';
import { installationText, rollbackMail, type AppInfo, type Identity } from './installation';

export interface RollbackDialogProps {
  who: Identity;
  onClose(): void;
  /** Runs the return itself once the dialog has closed. */
  onConfirm(): void;
}

export function RollbackDialog(p: RollbackDialogProps) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [asked, setAsked] = useState(false);
  const [answer, setAnswer] = useState('');
  const cancelButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    cancelButton.current?.focus();
    appInfo()
      .then(
        (reply) => setInfo(reply),
        () => setInfo(null),
      )
      .finally(() => setAsked(true));
  }, []);
  const confirm = async () => {
    // The mail only opens in the user's mail program: failing to open it must not stop the return.
    if (answer.trim() !== '')
      await openLink(rollbackMail(SUPPORT_EMAIL, answer, installationText(PRODUCT_VERSION, p.who, info, shellPresent())));
    p.onClose();
    p.onConfirm();
  };
  const heading = uiText("Revenir à l'ancienne version ?");
  // Elsewhere than on Windows there is no return: only the sentence saying so and the help apply.
  const unavailable = asked && info !== null && !info.os.startsWith('Windows');
  return (
    <AccountDialog
      icon={RotateCcwClock}
      title={uiText('Ancienne version')}
      label={heading}
      className="rollback-dialog"
      canClose
      onClose={p.onClose}
      footer={
        <>
          <span className="spacer" />
          <button ref={cancelButton} className="btn" onClick={p.onClose}>
            {unavailable ? uiText('Fermer') : uiText('Annuler')}
          </button>
          {!unavailable && (
            <button className="btn btn-danger" onClick={() => void confirm()}>
              {uiText("Revenir à l'ancienne version")}
            </button>
          )}
        </>
      }
    >
      <div className="rollback">
        <h3>
          <History size={20} className="ico-warn" /> {heading}
        </h3>
        {/* Elsewhere than on Windows nothing is uninstalled nor downloaded: say so before anything else. */}
        {unavailable ? (
          <p className="banner warn">{uiText("Le retour à l'ancienne version n'existe que sous Windows.")}</p>
        ) : asked ? (
          <p>
            {uiText("{product} va se fermer et se désinstaller, puis l'ancienne version sera téléchargée et installée.", {
              product: 'Ruvarivedo',
            })}
          </p>
        ) : null}
        {!unavailable && (
          <>
            <p className="muted">
              {uiText(
                "Vos anciennes campagnes ({legacy}) sont intactes. Celles enregistrées avec cette version ({ext}) ne s'ouvriront pas dans l'ancienne.",
                { legacy: '.emailing', ext: '.ruvarivedo' },
              )}
            </p>
            <label className="rollback-answer">
              <span>{uiText("Qu'est-ce qui n'a pas été ? (facultatif)")}</span>
              <textarea
                rows={4}
                value={answer}
                placeholder={uiText(
                  'Votre réponse nous aide à améliorer la nouvelle version. Elle s\'ouvrira dans votre messagerie, prête à nous être envoyée.',
                )}
                onChange={(e) => setAnswer(e.target.value)}
              />
            </label>
          </>
        )}
        <div className="rollback-help">
          <Phone size={16} className="ico-ok" />
          <span>
            {richText("Besoin d'aide ? Appelez-nous au {phone} : nous pouvons sans doute régler le problème ensemble.", {
              phone: (
                <button className="btn-link" onClick={() => void openLink(telLink())}>
                  {SUPPORT_PHONE}
                </button>
              ),
            })}
          </span>
        </div>
      </div>
    </AccountDialog>
  );
}
