// The sub-commands about the application itself: about box, options, language, network test,
// the check of one typed address, the previous product generation's notice and files.
import { callDoc, uiConfig } from './channel';
import type { AppOptions, DiagnosisTarget, Proxy } from './generated';

export const optionsGet = () => callDoc('options_get');
/** A null password leaves the saved one unchanged. */
export const optionsSet = (options: AppOptions, proxyPassword: string | null = null) =>
  callDoc('options_set', { options, proxyPassword });
export const appInfo = () => callDoc('app_info');
export const networkDiagnose = (proxy: Proxy, targets: DiagnosisTarget[], callbackPort: number = uiConfig.redirectPort) =>
  callDoc('network_diagnose', { proxy, targets, callbackPort });
export const i18nSet = (locale: string) => callDoc('i18n_set', { locale });
export const emailValid = (email: string) => callDoc('email_valid', { email });
export const legacyStatus = () => callDoc('legacy_status');
export const legacyNoticeDismiss = () => callDoc('legacy_notice_dismiss');
/** A null name lets the conversion name the campaign after the old file. */
export const legacyImport = (path: string, newName: string | null) => callDoc('legacy_import', { path, newName });
