// Open tracking and consent: the line under the tracking option and the dialog in which the user
// either respects each recipient's choice or declares that everyone's consent was collected.
import { useState } from 'react';
import { consentDeclare, errorText } from '../bridge';
import type { InfoSendReply, SendState } from '../bridge/generated';
import { HELP_SITE, openLink } from '../app/support';
import { formatDateTime } from '../dates';
import { DialogHeader } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { showNotice } from '../ui/notice';
import { currentLocale, formatNumber, richText, uiText } from '../text';
import { consentCountsText, consentLine, consentState } from './rules';

export const CONSENT_MARKER = '#TRCKCONSENT#';

export function consentHelpUrl(): string {
  const lang = currentLocale();
  const article = lang === 'en' ? 'ruvarivedo/gdpr-2026-open-tracking-consent' : 'ruvarivedo/rgpd-2026-consentement-suivi';
  return `${HELP_SITE.replace(/\/+$/, '')}/${lang}/faq/${article}/`;
}

export function ConsentLine({ send, onOpen }: { send: SendState; onOpen(): void }) {
  const { inForce } = consentState(send.consent, send.consentTextVersion);
  // Nobody left to send to (all sent, or filtered out): a count of 0 on 0 tells nothing.
  if (send.selection.selected === 0) return null;
  return (
    <div className="sp-consent" data-show="consent">
      <span>{consentLine(send.selection, inForce)}</span>{' '}
      <button className="btn btn-small" onClick={onOpen}>
        {uiText('Modifier…')}
      </button>
    </div>
  );
}

export interface ConsentDialogProps {
  send: SendState;
  html: string;
  onReply(reply: InfoSendReply): void;
  onEditor(): void;
  onClose(): void;
}

export function ConsentDialog({ send, html, onReply, onEditor, onClose }: ConsentDialogProps) {
  const state = consentState(send.consent, send.consentTextVersion);
  const [all, setAll] = useState(state.inForce);
  const [committed, setCommitted] = useState(state.inForce);
  const [saving, setSaving] = useState(false);
  const s = send.selection;
  const unknown = Math.max(0, s.selected - s.consentYes - s.consentNo);
  const marker = html.toUpperCase().includes(CONSENT_MARKER);

  const save = async () => {
    if (all === state.inForce) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      onReply(await consentDeclare(all));
      onClose();
    } catch (e) {
      showNotice(errorText(e), true, { level: 'error' });
    } finally {
      setSaving(false);
    }
  };

  const declared =
    state.inForce &&
    (state.by.includes('@')
      ? uiText('Déclaré le {date} par {by}.', { date: formatDateTime(state.at), by: state.by })
      : uiText('Déclaré le {date} ({by}).', { date: formatDateTime(state.at), by: state.by }));

  return (
    <Modal className="sp-consent-dialog" label={uiText('Suivi des ouvertures')} onEscape={saving ? null : onClose}>
      <DialogHeader title={uiText('Suivi des ouvertures')} onClose={saving ? undefined : onClose} />
      <div className="dialog-body">
        <p>
          {uiText(
            "Depuis le 30 septembre 2026, à la suite d'une décision de la CNIL, l'ouverture d'un e-mail ne peut être mesurée qu'avec le consentement du destinataire. Les clics, eux, sont toujours mesurés.",
          )}
        </p>
        <p>
          {richText(consentCountsText(unknown), {
            yes: <b>{formatNumber(s.consentYes)}</b>,
            no: <b>{formatNumber(s.consentNo)}</b>,
            unknown: <b>{formatNumber(unknown)}</b>,
          })}
        </p>
        <label className="sp-option">
          <input type="radio" name="sp-consent" checked={!all} disabled={saving} onChange={() => setAll(false)} />
          <span>
            <span>{richText('{choice} (recommandé)', { choice: <b>{uiText('Respecter le choix de chaque destinataire')}</b> })}</span>
            <span className="small muted">{uiText("Pour un inconnu, ses ouvertures ne sont mesurées que s'il a accepté sur la page de consentement.")}</span>
          </span>
        </label>
        <label className="sp-option">
          <input type="radio" name="sp-consent" checked={all} disabled={saving} onChange={() => setAll(true)} />
          <span>
            <b>{uiText("J'ai recueilli le consentement de tous les destinataires")}</b>
            <span className="small muted">
              {uiText("Les inconnus sont suivis ; un « non » reste un non, et un refus exprimé sur la page de consentement l'emporte toujours.")}
            </span>
          </span>
        </label>
        {all && (
          <label className="sp-commit">
            <input type="checkbox" checked={committed} disabled={saving} onChange={(e) => setCommitted(e.target.checked)} />
            <span>
              {uiText(
                "Je m'engage à pouvoir en fournir la preuve sur demande (RGPD). Ma déclaration (date, compte) est conservée dans le fichier de la campagne.",
              )}
            </span>
          </label>
        )}
        {state.outdated && (
          <div className="banner warn">{uiText("Le texte d'engagement a changé depuis votre déclaration : renouvelez-la pour qu'elle s'applique.")}</div>
        )}
        {declared && <p className="small muted">{declared}</p>}
        {marker ? (
          <div className="banner ok">
            {uiText('Votre message contient un lien de gestion du consentement : vos destinataires peuvent donner ou retirer leur accord.')}
          </div>
        ) : (
          <div className="banner warn sp-missing">
            <span>
              {uiText(
                "Ajoutez à votre message un lien de gestion du consentement : vos destinataires pourront donner ou retirer leur accord. Dans l'éditeur, choisissez le type de lien « Consentement au suivi des ouvertures ».",
              )}
            </span>
            <button
              className="btn btn-small"
              onClick={() => {
                onClose();
                onEditor();
              }}
            >
              {uiText("Ouvrir l'éditeur")}
            </button>
          </div>
        )}
      </div>
      <div className="dialog-foot">
        <button className="btn-link" onClick={() => void openLink(consentHelpUrl())}>
          {uiText('En savoir plus')}
        </button>
        <span className="spacer" />
        <button className="btn" disabled={saving} onClick={onClose}>
          {uiText('Annuler')}
        </button>
        <button className="btn btn-primary" disabled={saving || (all && !committed)} onClick={() => void save()}>
          {uiText('Enregistrer')}
        </button>
      </div>
    </Modal>
  );
}
