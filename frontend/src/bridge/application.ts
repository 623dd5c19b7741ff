// The sub-commands about the application itself: about box, options, language, network test,
// the check of one typed address.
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
