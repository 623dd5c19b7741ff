// The banner of a list linked to its source, and the dialog that updates the list from there:
// a plan first (what reading the source again would add, change and remove), then the update.
import { useEffect, useRef, useState } from 'react';
import { Link2, Link2Off, Loader2, RefreshCw } from 'lucide-react';
import { errorText, failureOf, sourceSync, sourceUnlink } from '../bridge';
import type { DocInfo, SyncPlan } from '../bridge/generated';
import { formatDateTime } from '../dates';
import { formatNumber, markText, pluralText, richText, uiText } from '../text';
import { askUser, confirmDanger, DialogHeader } from '../ui/dialogs';
import { Modal } from '../ui/Modal';
import { showNotice } from '../ui/notice';

export function sourceLabel(info: DocInfo): string {
  return info.listSource?.label || uiText('la source');
}

export function ListSourceBanner({ info, onUpdate }: { info: DocInfo; onUpdate(): void }) {
  const s = info.listSource;
  if (!s) return null;
  const text = s.lastSync ? markText('Liste reliée à {label} · mise à jour le {date}') : markText('Liste reliée à {label} · importée le {date}');
  return (
    <div className="source-banner" role="status">
      <Link2 size={14} />
      <span>{richText(text, { label: <b>{s.label}</b>, date: formatDateTime(s.lastSync ?? s.linkedAt) })}</span>
      <span className="spacer" />
      <button type="button" className="btn btn-small" onClick={onUpdate}>
        <RefreshCw size={13} /> {uiText('Mettre à jour')}
      </button>
    </div>
  );
}

/** "{n} ajoutés, {n} modifiés, {n} retirés". */
export function changesText(plan: SyncPlan, removing: boolean): string {
  const parts = [
    pluralText(plan.added, '{n} ajouté', '{n} ajoutés'),
    pluralText(plan.updated, '{n} modifié', '{n} modifiés'),
  ];
  if (removing) parts.push(pluralText(plan.missing, '{n} retiré', '{n} retirés'));
  return parts.join(', ');
}

function sample(list: string[], count: number): string {
  return list.length === 0 ? '' : `${list.join(', ')}${count > list.length ? '…' : ''}`;
}

export function ListSourceDialog({ info, applyInfo, onClose }: { info: DocInfo; applyInfo(info: DocInfo): void; onClose(): void }) {
  const label = sourceLabel(info);
  const [plan, setPlan] = useState<SyncPlan | null>(null);
  const [remove, setRemove] = useState<boolean | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [phase, setPhase] = useState<'plan' | 'apply' | null>(null);
  const trust = useRef(false);
  const closed = useRef(false);

  const readPlan = async (choice: boolean | null) => {
    setPhase('plan');
    setFailure(null);
    try {
      const r = await sourceSync(false, choice, trust.current, null);
      setPlan(r.plan);
      if (choice === null) setRemove(r.source?.removeMissing ?? true);
    } catch (e) {
      const failure = failureOf(e);
      if (failure.kind === 'foreign-source' && !trust.current) {
        const what = failure.what;
        const answer = await askUser({
          title: uiText('Source reliée sur un autre poste'),
          warning: true,
          text: `${uiText(
            "Cette liste a été reliée à sa source sur un autre ordinateur. La mettre à jour va lire {what}, avec vos propres informations de connexion s'il en faut.",
            { what },
          )}\n\n${uiText("Ne continuez que si vous connaissez l'origine de ce fichier de campagne.")}`,
          buttons: [
            { id: 'ok', label: uiText('Continuer') },
            { id: 'cancel', label: uiText('Annuler'), primary: true },
          ],
        });
        if (answer === 'ok') {
          trust.current = true;
          return readPlan(choice);
        }
        setPhase(null);
        closed.current = true;
        onClose();
        return;
      }
      setFailure(errorText(e));
    }
    setPhase((p) => (p === 'plan' ? null : p));
  };

  useEffect(() => {
    void readPlan(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the plan is read once, when the dialog opens
  }, []);

  const removing = remove ?? true;
  const changes = plan ? plan.added + plan.updated + (removing ? plan.missing : 0) : 0;

  const apply = async () => {
    if (!plan) return;
    setPhase('apply');
    setFailure(null);
    try {
      const r = await sourceSync(true, removing, trust.current, [plan.added, plan.missing]);
      applyInfo(r.info);
      showNotice(uiText('Liste mise à jour depuis {label} : {changes}. Annuler (Ctrl+Z) la défait.', { label, changes: changesText(r.plan, removing) }), true);
      onClose();
    } catch (e) {
      setFailure(errorText(e));
      setPhase(null);
    }
  };

  const unlink = async () => {
    const ok = await confirmDanger(
      uiText('Ne plus relier la liste ?'),
      uiText('La liste ne sera plus mise à jour depuis {label}. Ses contacts restent.', { label }),
      uiText('Ne plus relier'),
    );
    if (!ok) return;
    try {
      applyInfo(await sourceUnlink());
      onClose();
    } catch (e) {
      showNotice(errorText(e), true);
    }
  };

  if (closed.current) return null;
  const figure = (name: string, value: string, cls?: string, under?: string) => (
    <tr>
      <td>
        {name}
        {under && <div className="source-sample">{under}</div>}
      </td>
      <td className={`w-num${cls ? ` ${cls}` : ''}`}>
        <b>{value}</b>
      </td>
    </tr>
  );
  return (
    <Modal className="source-dialog" label={uiText('Mettre à jour la liste')} onEscape={phase === null ? onClose : null}>
      <DialogHeader title={uiText('Mettre à jour depuis {label}', { label })} onClose={phase ? undefined : onClose} />
      <div className="source-body">
        <p className="hint">
          {uiText(
            "La liste est relue depuis sa source : les nouveaux contacts sont ajoutés et les valeurs des colonnes reprises. L'historique de chaque contact est gardé (envois, désabonnements, NPAI, surlignage, résultats).",
          )}
        </p>
        {phase === 'plan' && (
          <p className="hint">
            <Loader2 size={14} className="spin" /> {uiText('Lecture de la source…')}
          </p>
        )}
        {failure && <div className="banner warn">{failure}</div>}
        {plan && phase !== 'plan' && (
          <>
            <table className="source-plan">
              <tbody>
                {figure(uiText('Contacts dans la source'), formatNumber(plan.sourceRows))}
                {figure(uiText('À ajouter'), `+${formatNumber(plan.added)}`, 'ok', sample(plan.addedSample, plan.added))}
                {figure(uiText('Valeurs à reprendre'), formatNumber(plan.updated))}
                {figure(uiText('Inchangés'), formatNumber(plan.unchanged), 'muted')}
                {figure(
                  uiText('Absents de la source'),
                  removing ? `\u2212${formatNumber(plan.missing)}` : formatNumber(plan.missing),
                  removing ? 'ko' : 'muted',
                  sample(plan.missingSample, plan.missing),
                )}
                {plan.skipped > 0 &&
                  figure(uiText('Lignes de la source ignorées (sans adresse, ou adresse en double)'), formatNumber(plan.skipped), 'muted')}
              </tbody>
            </table>
            <label className="source-remove">
              <input type="checkbox" checked={removing} onChange={(e) => setRemove(e.target.checked)} />{' '}
              {uiText('Retirer de la liste les contacts qui ne sont plus dans la source (y compris ceux ajoutés à la main)')}
            </label>
          </>
        )}
      </div>
      <div className="dialog-foot">
        <button
          type="button"
          className="btn"
          disabled={phase !== null}
          title={uiText('La liste garde ses contacts mais n\'est plus mise à jour')}
          onClick={() => void unlink()}
        >
          <Link2Off size={14} /> {uiText('Ne plus relier')}
        </button>
        <span className="spacer" />
        <button type="button" className="btn" disabled={phase !== null} onClick={onClose}>
          {uiText('Annuler')}
        </button>
        <button type="button" className="btn btn-primary" disabled={phase !== null || !plan || changes === 0} onClick={() => void apply()}>
          {phase === 'apply' && <Loader2 size={14} className="spin" />} {plan && changes === 0 ? uiText('Déjà à jour') : uiText('Mettre à jour')}
        </button>
      </div>
    </Modal>
  );
}
