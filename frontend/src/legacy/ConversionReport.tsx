// What a conversion of a previous-generation campaign kept, and what the user must check.
import { CircleCheck, FileText, Info, Paperclip, TriangleAlert } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { DocInfo, LegacyReport } from '../bridge/generated';
import { formatNumber, isPlural, pluralText, richText, uiText } from '../text';
import { joinTexts } from '../textSources';
import { Modal } from '../ui/Modal';
import { showNotice } from '../ui/notice';
import { attachOffered, hasOfferedAttachments } from './offeredAttachments';
import './legacy.css';

export interface ConversionReportProps {
  source: string;
  report: LegacyReport;
  onClose(): void;
  /** The campaign's information after the offered attachments were attached. */
  onInfo?(info: DocInfo): void;
}

const count = (n: number | undefined) => n ?? 0;

/** The address lines with a count above 0, in the order the report shows them. */
export function addressLines(r: LegacyReport): { label: string; n: number }[] {
  const lines: [string, number | undefined][] = [
    ['Adresses invalides', r.invalid],
    ['Doublons', r.duplicate],
    ['Désabonnés', r.unsubscribed],
    ['NPAI', r.bounced],
    ['En liste rouge', r.redlist],
    ['Déjà envoyées', r.alreadySent],
    ['Lignes surlignées', r.highlighted],
  ];
  return lines.filter(([, n]) => count(n) > 0).map(([label, n]) => ({ label: uiText(label), n: count(n) }));
}

/** The "good to know" lines: the message line first, then those that apply. */
export function knowLines(r: LegacyReport): string[] {
  const lines = [r.message ? uiText('Message repris : les champs [Champ] sont devenus {{Champ}}.') : uiText("Pas de message dans l'ancienne campagne.")];
  if (r.messageNeedsEditor) lines.push(uiText("Message conçu avec l'éditeur avancé : il sera converti en blocs à la première ouverture de l'éditeur."));
  const n = (v: number | undefined, one: string, many: string) => count(v) > 0 && lines.push(pluralText(count(v), one, many));
  n(r.messageImages, '{n} image sera déposée sur votre Cloud Ruvarivedo à cette occasion.', '{n} images seront déposées sur votre Cloud Ruvarivedo à cette occasion.');
  n(r.functions, '{n} fonction de personnalisation reprise (Message > Fonctions).', '{n} fonctions de personnalisation reprises (Message > Fonctions).');
  n(r.testAddresses, '{n} adresse de test reprise.', '{n} adresses de test reprises.');
  return lines;
}

export interface CheckLine {
  text: string;
  values?: string[];
  attachments?: boolean;
}

/** The "to check" lines, in the report's order; empty when the conversion raised nothing. */
export function checkLines(r: LegacyReport): CheckLine[] {
  const lines: CheckLine[] = [];
  const n = (v: number | undefined, one: string, many: string) => count(v) > 0 && lines.push({ text: pluralText(count(v), one, many) });
  n(r.skippedRows, "{n} ligne illisible dans l'ancien fichier, non reprise.", "{n} lignes illisibles dans l'ancien fichier, non reprises.");
  if (r.unconvertedFields?.length) lines.push({ text: uiText('Champs spéciaux sans équivalent, à revoir dans le message :'), values: r.unconvertedFields });
  if (r.filterToRedo)
    lines.push({
      text: uiText("Filtre d'envoi sur un champ à refaire (Filtres & envoi) : le nouveau logiciel ne compare pas les nombres et les dates."),
      values: [r.filterToRedo],
    });
  if (r.functionsToRedo?.length)
    lines.push({ text: uiText("Fonctions dont la condition est à refaire (Message > Fonctions), l'envoi est bloqué d'ici là :"), values: r.functionsToRedo });
  n(
    r.messageImagesSkipped,
    '{n} image trop volumineuse pour être reprise : à remplacer dans le message.',
    '{n} images trop volumineuses pour être reprises : à remplacer dans le message.',
  );
  if (r.personalAttachment)
    lines.push({
      text: uiText('Pièce jointe personnalisée reprise (un fichier par destinataire) : vérifiez dans Message > Pièces jointes que ses fichiers sont bien sur ce poste.'),
    });
  if (r.attachmentsSkipped?.length) lines.push({ text: uiText('Pièces jointes non reprises :'), values: r.attachmentsSkipped, attachments: true });
  n(r.unknownColors, "{n} surlignage d'une couleur inconnue ignoré.", "{n} surlignages d'une couleur inconnue ignorés.");
  return lines;
}

function Tile({ n, one, many }: { n: number; one: string; many: string }) {
  return (
    <div className="report-tile">
      <b>{formatNumber(n)}</b>
      <span>{uiText(isPlural(n) ? many : one)}</span>
    </div>
  );
}

export function ConversionReport(p: ConversionReportProps) {
  const r = p.report;
  const ok = useRef<HTMLButtonElement>(null);
  const [attaching, setAttaching] = useState(false);
  useEffect(() => {
    ok.current?.focus();
  }, []);
  const asking = hasOfferedAttachments(r);
  const offered = r.attachmentsOffered ?? [];
  // Declining, Escape included, attaches nothing.
  const close = () => {
    if (!attaching) p.onClose();
  };
  const attach = async () => {
    setAttaching(true);
    const outcome = await attachOffered(r);
    if (outcome.info) p.onInfo?.(outcome.info);
    if (outcome.errors.length > 0)
      showNotice(uiText('Pièces jointes non ajoutées : {errors}', { errors: joinTexts(outcome.errors, ' ') }), true, { level: 'error' });
    else if (outcome.done.length > 0) showNotice(joinTexts(outcome.done, ' '), true);
    p.onClose();
  };
  const addresses = addressLines(r);
  const checks = checkLines(r);
  const chips = (values: string[], clip: boolean): ReactNode => (
    <span className="report-chips">
      {values.map((v, i) => (
        <code key={i} className="chip">
          {clip && <Paperclip size={12} />} {v}
        </code>
      ))}
    </span>
  );
  return (
    <Modal layer="host" className="conversion-report" label={uiText('Bilan de la conversion de {source}', { source: p.source })} onEscape={close}>
      <div className="report-head">
        <CircleCheck size={40} className="ico-ok" />
        <div>
          <h2>{uiText('« {source} » convertie', { source: p.source })}</h2>
          <p className="muted">{uiText("L'ancien fichier n'est pas modifié.")}</p>
        </div>
      </div>
      <div className="report-body">
        <div className="banner warn">
          {uiText('Pas encore enregistrée : enregistrez-la (Fichier, Enregistrer) quand vous voudrez la garder, sur cet ordinateur ou dans le Cloud.')}
        </div>
        <div className="report-tiles">
          <Tile n={count(r.rows)} one="destinataire" many="destinataires" />
          <Tile n={r.columns?.length ?? 0} one="colonne" many="colonnes" />
          {count(r.sendings) > 0 && <Tile n={count(r.sendings)} one="envoi dans l'historique" many="envois dans l'historique" />}
          {count(r.attachments) > 0 && <Tile n={count(r.attachments)} one="pièce jointe" many="pièces jointes" />}
        </div>
        <section>
          <h3>{uiText('État des adresses')}</h3>
          {addresses.length === 0 ? (
            <p>{uiText('Aucune adresse invalide, en doublon, désabonnée ou NPAI.')}</p>
          ) : (
            <ul className="report-counts">
              {addresses.map((a) => (
                <li key={a.label}>
                  <span>{a.label}</span>
                  <b>{formatNumber(a.n)}</b>
                </li>
              ))}
            </ul>
          )}
        </section>
        {!!r.renamed?.length && (
          <section>
            <h3>{uiText('Colonnes renommées')}</h3>
            <ul>
              {r.renamed.map(([from, to], i) => (
                <li key={i}>
                  {richText('{from} {becomes} {to}', {
                    from: <code>{from}</code>,
                    becomes: <span className="muted">{uiText('devient')}</span>,
                    to: <code>{to}</code>,
                  })}
                </li>
              ))}
            </ul>
          </section>
        )}
        <section>
          <h3>{uiText('À savoir')}</h3>
          <ul className="report-lines">
            {knowLines(r).map((t, i) => (
              <li key={i}>
                {i === 0 ? <FileText size={14} /> : <Info size={14} />} <span>{t}</span>
              </li>
            ))}
          </ul>
        </section>
        {checks.length > 0 && (
          <section className="report-check">
            <h3>
              <TriangleAlert size={14} className="ico-warn" /> {uiText('À vérifier')}
            </h3>
            <ul className="report-lines">
              {checks.map((c, i) => (
                <li key={i}>
                  <span>{c.text}</span>
                  {c.values && chips(c.values, !!c.attachments)}
                </li>
              ))}
            </ul>
          </section>
        )}
        {asking && (
          <section className="report-offer">
            <h3>
              <Paperclip size={14} /> {uiText("Pièces jointes de l'ancienne campagne")}
            </h3>
            {offered.length > 0 && (
              <p>
                {pluralText(
                  offered.length,
                  "L'ancienne campagne joignait ce fichier de ce poste. Il n'est joint à la nouvelle qu'avec votre accord :",
                  "L'ancienne campagne joignait ces {n} fichiers de ce poste. Ils ne sont joints à la nouvelle qu'avec votre accord :",
                )}{' '}
                {chips(offered, true)}
              </p>
            )}
            {r.personalAttachmentOffered && (
              <p>
                {uiText("L'ancienne campagne joignait à chaque destinataire son propre fichier, pris sur ce poste. Il n'est joint qu'avec votre accord :")}{' '}
                {chips([r.personalAttachmentOffered], true)}
              </p>
            )}
          </section>
        )}
      </div>
      <div className="dialog-foot">
        <span className="spacer" />
        {asking ? (
          <>
            {/* Files of this computer go only on a deliberate click: Enter keeps them out. */}
            <button className="btn" disabled={attaching} onClick={() => void attach()}>
              {uiText('Joindre')}
            </button>
            <button ref={ok} className="btn btn-primary" disabled={attaching} onClick={close}>
              {uiText('Ne pas joindre')}
            </button>
          </>
        ) : (
          <button ref={ok} className="btn btn-primary" onClick={p.onClose}>
            {uiText('OK')}
          </button>
        )}
      </div>
    </Modal>
  );
}
