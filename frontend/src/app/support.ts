// Where help lives: settings of the build, with the maker's addresses as defaults.
import { openUrl } from '../bridge';
import { currentLocale } from '../text';
import { showNotice } from '../ui/notice';
import { errorText } from '../bridge';

const env = import.meta.env as Record<string, string | undefined>;

export const HELP_SITE = env.VITE_HELP_URL || 'https://aide.rovure.example';
export const SUPPORT_SITE = env.VITE_SUPPORT_URL || 'https://support.rovure.example';
export const SUPPORT_EMAIL = env.VITE_SUPPORT_EMAIL || 'support@rovure.example';
export const SUPPORT_PHONE = env.VITE_SUPPORT_PHONE || '+33 1 00 00 00 00';

/** The support's telephone number as a tel: link (digits and the leading plus only). */
export const telLink = () => `tel:${SUPPORT_PHONE.replace(/[^+\d]/g, '')}`;

export const helpHome = () => `${HELP_SITE.replace(/\/+$/, '')}/${currentLocale()}/`;

/**
 * Opens an address with the system's handler; a failure is a long error notice. The opener's
 * refusals already say that the address could not be opened ("Ouverture impossible : …",
 * "Adresse refusée : …"), so they are shown as they come.
 */
export async function openLink(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (e) {
    showNotice(errorText(e), true, { level: 'error' });
  }
}
