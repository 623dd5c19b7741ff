// What the interface says about the installation: the lines of the about dialog, also carried by
// every support mail.
import { uiConfig } from '../bridge/channel';
import type { AppInfo } from '../bridge';
import { uiText } from '../text';

export const PRODUCT_LABEL = 'Ruvarivedo Desktop';
// The build's stamp, one for every screen that shows it (set by the build, "dev" without one).
export const BUILD_STAMP = (import.meta.env as Record<string, string | undefined>).VITE_BUILD_STAMP || 'dev';
const BUILT_IN_API = (import.meta.env as Record<string, string | undefined>).VITE_API_URL ?? '';

// What the core says of itself, as it types it.
export type { AppInfo } from '../bridge';

export interface Identity {
  email: string;
  technicalId: string;
  onBehalfOf: string | null;
}

export function identityLines(who: Identity): [string, string][] {
  const lines: [string, string][] = [
    [uiText('Connecté en tant que'), who.email],
    [
      uiText('Compte ouvert'),
      who.onBehalfOf ? uiText('{account} (pour le compte d\'un client)', { account: who.onBehalfOf }) : who.technicalId,
    ],
  ];
  const api = uiConfig.apiUrl;
  if (api && BUILT_IN_API && api.replace(/\/+$/, '') !== BUILT_IN_API.replace(/\/+$/, ''))
    lines.push([uiText("Serveur de l'API"), api]);
  return lines;
}

export function engineText(info: AppInfo, inShell: boolean): string {
  if (!inShell) return uiText('navigateur (développement)');
  if (info.webview === null) return '–';
  const engine = navigator.userAgent.includes('Edg/') ? 'WebView2' : 'WebKit';
  return `${engine} ${info.webview}`;
}

export function systemLines(info: AppInfo, inShell: boolean): [string, string][] {
  return [
    [uiText('Système'), info.os],
    [uiText("Moteur d'affichage"), engineText(info, inShell)],
    [uiText('Dossier des données'), info.dataDir ?? '–'],
  ];
}

export function installationText(version: string, who: Identity, info: AppInfo | null, inShell: boolean): string {
  const lines = [`${PRODUCT_LABEL} ${version} (${info?.build ?? ''})`, uiText('Build : {build}', { build: BUILD_STAMP })];
  const pairs = [...identityLines(who), ...(info ? systemLines(info, inShell) : [])];
  for (const [label, value] of pairs) lines.push(`${label} : ${value}`);
  lines.push(`Client : ${info?.userAgent ?? ''}`);
  return lines.join('\n');
}

/** A mail to the support carrying the installation text, as a mailto: address. */
export function supportMail(email: string, installation: string): string {
  const body = [uiText('Bonjour,'), '', '', '', '---', uiText('Informations sur mon installation :'), installation];
  return mailTo(email, PRODUCT_LABEL, body);
}

/** The mail that goes with a return to the previous version: the user's answer, then the installation. */
export function rollbackMail(email: string, answer: string, installation: string): string {
  const subject = uiText("{product} Desktop : retour à l'ancienne version", { product: 'Ruvarivedo' });
  const body = [answer.trim(), '', '---', uiText('Informations sur mon installation :'), installation];
  return mailTo(email, subject, body);
}

function mailTo(email: string, subject: string, lines: string[]): string {
  const body = lines.join('\n') + '\n';
  return `mailto:${email}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
