// "Support": the ways to reach the maker, the mail carrying what the support needs to know.
import { BookOpen, ExternalLink, Headset, LifeBuoy, Mail, Phone, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AccountDialog } from '../account/AccountDialog';
import { appInfo } from '../bridge';
import { PRODUCT_VERSION } from '../app/StatusBar';
import { HELP_SITE, SUPPORT_EMAIL, SUPPORT_PHONE, SUPPORT_SITE, helpHome, openLink, telLink } from '../app/support';
import { shellPresent } from '../shell';
import { uiText } from '../text';
import { installationText, supportMail, type AppInfo, type Identity } from './installation';

const host = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

function Item(p: { icon: LucideIcon; title: string; line: string; external?: boolean; onClick(): void }) {
  const Icon = p.icon;
  return (
    <button className="support-item" onClick={p.onClick}>
      <span className="support-tile">
        <Icon size={18} />
      </span>
      <span className="support-text">
        <b>{p.title}</b>
        <span className="muted small">{p.line}</span>
      </span>
      {p.external && <ExternalLink size={13} className="muted" />}
    </button>
  );
}

export function SupportDialog({ who, onClose }: { who: Identity; onClose(): void }) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    closeButton.current?.focus();
    appInfo().then(
      (reply) => setInfo(reply),
      () => setInfo(null),
    );
  }, []);
  const mail = () => supportMail(SUPPORT_EMAIL, installationText(PRODUCT_VERSION, who, info, shellPresent()));
  return (
    <AccountDialog
      icon={Headset}
      title={uiText('Support')}
      label={uiText("Besoin d'aide ?")}
      canClose
      onClose={onClose}
      footer={
        <>
          <span className="spacer" />
          <button ref={closeButton} className="btn" onClick={onClose}>
            {uiText('Fermer')}
          </button>
        </>
      }
    >
      <div className="support">
        <h3>{uiText("Besoin d'aide ?")}</h3>
        <p className="muted">
          {uiText('Une question ? Une suggestion ?')} <b>{uiText('Notre équipe est à votre disposition.')}</b>{' '}
          {uiText(
            'Chez nous, pas de filtrage, pas de niveaux de support, pas de numéro surtaxé : vous parlez directement aux personnes qui connaissent nos services.',
          )}
        </p>
        <Item icon={BookOpen} title={uiText('Consulter la FAQ')} external
          line={`${host(HELP_SITE)}${uiText(' : guides et questions fréquentes')}`} onClick={() => void openLink(helpHome())} />
        <Item icon={Mail} title={uiText('Nous écrire')}
          line={uiText('{email} (votre version et votre système sont joints)', { email: SUPPORT_EMAIL })}
          onClick={() => void openLink(mail())} />
        <Item icon={Phone} title={uiText('Nous appeler')} line={SUPPORT_PHONE} onClick={() => void openLink(telLink())} />
        <Item icon={LifeBuoy} title={uiText('Page du support')} external
          line={`${host(SUPPORT_SITE)}${uiText(' : assistance, prise en main à distance')}`} onClick={() => void openLink(SUPPORT_SITE)} />
      </div>
    </AccountDialog>
  );
}
