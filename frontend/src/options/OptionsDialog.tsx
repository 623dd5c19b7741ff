// "Options": the application options of options.json, in five tabs. Nothing reaches the core
// before "OK" but the two immediate actions (clearing the recents, opening the log folder) and a
// network diagnosis.
import { ExternalLink, FolderOpen, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText, recentsClear, reveal, uiConfig, type AppOptions } from '../bridge';
import type { Anonymize } from '../bridge/generated';
import { openLink } from '../app/support';
import { DiagnosisPanel, passwordArgument, ProxyForm } from '../screens/NetworkDialog';
import { Spinner } from '../screens/icons';
import { dialogOpen } from '../shell';
import { currentLocale, uiText } from '../text';
import { confirmDanger } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { showNotice } from '../ui/notice';
import { commitOptions, fetchOptions, type OptionsReply } from './optionsCopy';
import './options.css';

export type OptionsTab = 'general' | 'send' | 'anonymize' | 'connection' | 'advanced';

const TABS: [OptionsTab, string][] = [
  ['general', 'Général'],
  ['send', 'Envoi'],
  ['anonymize', 'Anonymisation'],
  ['connection', 'Connexion'],
  ['advanced', 'Avancé'],
];

/** What the months field holds once read: an empty, zero or unreadable entry is 1. */
export function readMonths(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

const longNotice = (e: unknown) => showNotice(errorText(e), true, { level: 'error' });

export function OptionsDialog({ tab: firstTab, onClose }: { tab: OptionsTab; onClose(): void }) {
  const [tab, setTab] = useState<OptionsTab>(firstTab);
  const [reply, setReply] = useState<OptionsReply | null>(null);
  const [edit, setEdit] = useState<AppOptions | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [password, setPassword] = useState('');
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [monthsText, setMonthsText] = useState('');

  useEffect(() => {
    fetchOptions(true).then(
      (r) => {
        setReply(r);
        setEdit(structuredClone(r.options));
        setMonthsText(String(r.options.anonymize.months));
      },
      (e) => setLoadError(errorText(e)),
    );
  }, []);

  const set = (patch: Partial<AppOptions>) => setEdit((o) => (o ? { ...o, ...patch } : o));
  const setAnonymize = (patch: Partial<Anonymize>) =>
    setEdit((o) => (o ? { ...o, anonymize: { ...o.anonymize, ...patch } } : o));

  const ok = () => {
    if (!reply || !edit) return;
    setSaving(true);
    setSaveError(null);
    commitOptions(edit, passwordArgument(edit.proxy, password, reply.hasProxyPassword)).then(
      () => onClose(),
      (e) => {
        setSaveError(errorText(e));
        setSaving(false);
      },
    );
  };

  const chooseFolder = async () => {
    try {
      const chosen = await dialogOpen({ directory: true, defaultPath: edit?.campaignsFolder || null });
      if (typeof chosen === 'string') set({ campaignsFolder: chosen });
    } catch (e) {
      longNotice(e);
    }
  };

  const clearRecents = async () => {
    const yes = await confirmDanger(
      uiText('Campagnes récentes'),
      uiText('Effacer la liste des campagnes récentes ? Les fichiers ne sont pas supprimés.'),
      uiText('Effacer'),
    );
    if (!yes) return;
    try {
      await recentsClear();
      showNotice(uiText('Liste des campagnes récentes effacée.'));
    } catch (e) {
      longNotice(e);
    }
  };

  const language = currentLocale() === 'en' ? 'English' : 'Français';
  const page = (o: AppOptions) => {
    switch (tab) {
      case 'general':
        return (
          <>
            <h4>{uiText('Langue')}</h4>
            <p>
              {uiText('{language} (celle de votre compte)', { language: '\u0000' })
                .split('\u0000')
                .flatMap((part, i) => (i === 0 ? [part] : [<b key={i}>{language}</b>, part]))}{' '}
              <button className="btn small" onClick={() => void openLink(`${uiConfig.issuerUrl.replace(/\/+$/, '')}/profile`)}>
                <ExternalLink size={13} /> {uiText('Changer dans votre profil…')}
              </button>
            </p>
            <p className="muted small">
              {uiText(
                "La langue suit votre compte Rovure. Changée dans votre profil, elle s'applique à la prochaine connexion ou au prochain lancement d'Ruvarivedo.",
              )}
            </p>
            <h4>{uiText('Au démarrage')}</h4>
            {(
              [
                ['home', 'Afficher l\'accueil (campagnes récentes, envois planifiés, crédit)'],
                ['new', 'Ouvrir une nouvelle campagne'],
                ['last', 'Rouvrir la dernière campagne'],
              ] as const
            ).map(([value, label]) => (
              <label key={value} className="opt-line">
                <input
                  type="radio"
                  name="startup"
                  checked={(o.startup ?? 'home') === value}
                  onChange={() => set({ startup: value })}
                />
                {uiText(label)}
              </label>
            ))}
            <h4>{uiText('Dossier des campagnes')}</h4>
            <p className="muted small">
              {uiText('Proposé par « Ouvrir » et « Enregistrer sous ». Sans dossier choisi, c\'est le dernier utilisé.')}
            </p>
            <input
              className="opt-folder"
              readOnly
              aria-label={uiText('Dossier des campagnes')}
              value={o.campaignsFolder ?? ''}
              placeholder={uiText('(dernier dossier utilisé)')}
            />
            <div className="opt-row">
              <button className="btn small" onClick={() => void chooseFolder()}>
                <FolderOpen size={13} /> {uiText('Choisir…')}
              </button>
              {o.campaignsFolder && (
                <button className="btn small" onClick={() => set({ campaignsFolder: '' })}>
                  {uiText('Retirer')}
                </button>
              )}
            </div>
            <h4>{uiText('Campagnes récentes')}</h4>
            <button className="btn small" onClick={() => void clearRecents()}>
              {uiText('Effacer la liste des campagnes récentes…')}
            </button>
            <h4>{uiText('Mises à jour')}</h4>
            <label className="opt-line">
              <input
                type="checkbox"
                checked={o.checkUpdates !== false}
                onChange={(e) => set({ checkUpdates: e.target.checked })}
              />
              {uiText('Rechercher une nouvelle version au démarrage')}
            </label>
            <p className="muted small">
              {uiText(
                'Une nouvelle version est toujours proposée, jamais installée sans votre accord. « À propos » permet aussi de la rechercher.',
              )}
            </p>
          </>
        );
      case 'send':
        return (
          <>
            <h4>{uiText('Enregistrement')}</h4>
            <label className="opt-line">
              <input
                type="checkbox"
                checked={o.autoSaveOnSend !== false}
                onChange={(e) => set({ autoSaveOnSend: e.target.checked })}
              />
              {uiText('Enregistrer automatiquement la campagne avant et après un envoi')}
            </label>
            <p className="muted small">
              {uiText(
                "L'historique des envois est rangé dans le fichier de la campagne : l'enregistrer tout de suite évite de le perdre. Une campagne jamais enregistrée ne l'est pas automatiquement.",
              )}
            </p>
          </>
        );
      case 'anonymize': {
        const anonymize = o.anonymize;
        const enabled = anonymize.enabled;
        const [before, after] = uiText('Pour les campagnes envoyées depuis plus de {months} mois', { months: '\u0000' }).split('\u0000');
        return (
          <>
            <h4>{uiText('Anonymisation des campagnes envoyées')}</h4>
            <p className="muted small">
              {uiText(
                "Pour les campagnes dont le dernier envoi est ancien, la liste des destinataires et les adresses de l'historique sont effacées à l'ouverture de la campagne. Les comptages d'envoi restent ; les résultats détaillés par destinataire ne sont plus disponibles. La campagne est ensuite enregistrée.",
              )}
            </p>
            <label className="opt-line">
              <input type="checkbox" checked={enabled} onChange={(e) => setAnonymize({ enabled: e.target.checked })} />
              {uiText("Activer l'anonymisation")}
            </label>
            <label className="opt-months-line">
              {before}
              <input
                className="opt-months"
                type="number"
                min={1}
                max={120}
                disabled={!enabled}
                value={monthsText}
                onChange={(e) => {
                  setMonthsText(e.target.value);
                  setAnonymize({ months: readMonths(e.target.value) });
                }}
              />
              {after}
            </label>
            <label className="opt-line">
              <input
                type="checkbox"
                disabled={!enabled}
                checked={anonymize.ask}
                onChange={(e) => setAnonymize({ ask: e.target.checked })}
              />
              {uiText("Poser la question à l'ouverture de la campagne (sinon : automatique)")}
            </label>
          </>
        );
      }
      case 'connection':
        return (
          <>
            <ProxyForm
              proxy={o.proxy}
              onChange={(proxy) => set({ proxy })}
              password={password}
              onPassword={setPassword}
              hasProxyPassword={reply?.hasProxyPassword ?? false}
            />
            <DiagnosisPanel proxy={o.proxy} />
          </>
        );
      case 'advanced':
        return (
          <>
            <h4>{uiText('Journal de diagnostic')}</h4>
            <label className="opt-line">
              <input
                type="checkbox"
                checked={o.diagnosticLog === true}
                onChange={(e) => set({ diagnosticLog: e.target.checked })}
              />
              {uiText('Activer le journal de diagnostic')}
            </label>
            <p className="muted small">
              {uiText(
                'Note les échanges avec l\'API (adresse, résultat, durée) et les erreurs, sans aucune donnée de destinataire ni mot de passe. À activer si le support Rovure vous le demande.',
              )}
            </p>
            <button
              className="btn small"
              disabled={!reply?.logDir}
              onClick={() => reply?.logDir && reveal(reply.logDir).catch(longNotice)}
            >
              <FolderOpen size={13} /> {uiText('Ouvrir le dossier du journal')}
            </button>
          </>
        );
    }
  };

  return (
    // Settings being typed (a manual proxy, its password) are never dropped by a key: the dialog
    // closes only by its buttons, as the network dialog of the sign-in screen does.
    <Modal className="opt-dialog" label={uiText('Options')}>
      <div className="dialog-head">
        <span>{uiText('Ruvarivedo : options')}</span>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} disabled={saving} onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="opt-body">
        <div className="opt-tabs" role="tablist">
          {TABS.map(([key, label]) => (
            <button
              key={key}
              role="tab"
              aria-selected={tab === key}
              className={tab === key ? 'opt-tab current' : 'opt-tab'}
              onClick={() => setTab(key)}
            >
              {uiText(label)}
            </button>
          ))}
        </div>
        <div className="opt-page" role="tabpanel">
          {loadError ? <p className="rv-fail">{loadError}</p> : edit ? page(edit) : <Spinner size={18} />}
        </div>
      </div>
      {saveError && <p className="rv-fail rv-small opt-error">{saveError}</p>}
      <div className="dialog-foot">
        <span className="spacer" />
        <button className="btn btn-primary" disabled={saving || !edit} onClick={ok}>
          OK
        </button>
        <button className="btn" disabled={saving} onClick={onClose}>
          {uiText('Annuler')}
        </button>
      </div>
    </Modal>
  );
}
