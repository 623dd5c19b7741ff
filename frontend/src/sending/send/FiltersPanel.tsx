// The card of who is kept: the fixed exclusions, duplicates, highlighted rows, a limit, the field
// conditions and the tracking of opens and clicks.
import type { DocInfo, Filters, Rule, SendState } from '../../bridge/generated';
import { ConstraintsEditor } from '../../recipients/ConstraintsEditor';
import { HIGHLIGHT_CODES, highlightName } from '../../recipients/states';
import { uiText } from '../../text';
import { askUser } from '../../ui/dialogs';
import { ConsentLine } from '../ConsentDialog';
import { NumberField } from '../NumberField';

export interface FiltersPanelProps {
  info: DocInfo;
  send: SendState;
  highlightedOnly: boolean;
  rules: Rule[];
  anyRule: boolean;
  changeFilters(patch: Partial<Filters>): Promise<void>;
  onHighlighted(on: boolean): void;
  onRules(rules: Rule[], any: boolean): void;
  onConsent(): void;
}

async function duplicatesAgreed(): Promise<boolean> {
  const answer = await askUser({
    title: uiText('Envoyer aussi aux doublons ?'),
    warning: true,
    text: [
      uiText(
        'Certaines adresses figurent plusieurs fois dans la liste : chaque ligne recevrait le message, donc la même personne le recevrait plusieurs fois.',
      ),
      uiText(
        "C'est une mauvaise idée : recevoir plusieurs fois le même message agace, pousse à se désabonner ou à signaler le message comme spam. Ces plaintes nuisent à la réputation de votre domaine et à l'arrivée en boîte de réception de toutes vos campagnes.",
      ),
      uiText(
        'En cas de plainte, vous devrez pouvoir expliquer pourquoi cette personne a reçu le message plusieurs fois. Ne le faites que si chaque ligne correspond à un message réellement différent pour elle (un dossier, un contrat, un enfant inscrit…).',
      ),
    ].join('\n\n'),
    buttons: [
      { id: 'ok', label: uiText('Envoyer aussi aux doublons'), danger: true },
      { id: 'cancel', label: uiText('Annuler') },
    ],
  });
  return answer === 'ok';
}

export function FiltersPanel({ info, send, highlightedOnly, rules, anyRule, changeFilters, onHighlighted, onRules, onConsent }: FiltersPanelProps) {
  const filters = send.filters;
  const colors = filters.colors ?? [];

  const toggleDuplicates = async (on: boolean) => {
    if (on && !(await duplicatesAgreed())) return;
    await changeFilters({ allowDuplicates: on });
  };
  const toggleColor = (code: number) => {
    const next = colors.includes(code) ? colors.filter((c) => c !== code) : [...colors, code].sort((a, b) => a - b);
    void changeFilters({ colors: next });
  };

  return (
    <section className="card sp-card" data-show="filters">
      <h2>{uiText('Filtres')}</h2>
      <label className="sp-check">
        <input type="checkbox" checked disabled />
        {uiText('Écarter les adresses invalides (toujours)')}
      </label>
      <label
        className="sp-check"
        title={uiText(
          'Obligatoire : un message à une personne désabonnée ou à une adresse en erreur est illégal ou nuit à la délivrabilité de toutes vos campagnes.',
        )}
      >
        <input type="checkbox" checked disabled />
        {uiText('Écarter les désabonnés, les NPAI et la liste rouge (toujours)')}
      </label>
      <label className="sp-check" data-show="allowDuplicates">
        <input type="checkbox" checked={!!filters.allowDuplicates} onChange={(e) => void toggleDuplicates(e.target.checked)} />
        {uiText('Envoyer aussi aux doublons (une même adresse sur plusieurs lignes)')}
      </label>
      <label className="sp-check">
        <input type="checkbox" checked={highlightedOnly} onChange={(e) => onHighlighted(e.target.checked)} />
        {uiText("N'envoyer qu'aux lignes surlignées")}
      </label>
      {highlightedOnly && (
        <div className="sp-colors">
          {HIGHLIGHT_CODES.map((code) => {
            const name = highlightName(code, info.highlightLabels);
            return (
              <button
                key={code}
                className={`sp-swatch${colors.includes(code) ? ' on' : ''}`}
                style={{ background: `var(--hl-${code})` }}
                title={name}
                aria-label={name}
                aria-pressed={colors.includes(code)}
                onClick={() => toggleColor(code)}
              />
            );
          })}
          {colors.length > 0 ? (
            <label className="sp-check">
              <input type="checkbox" checked={!!filters.colorNone} onChange={(e) => void changeFilters({ colorNone: e.target.checked })} />
              {uiText('et aux lignes sans surlignage')}
            </label>
          ) : (
            <span className="small muted">{uiText('Choisissez une ou plusieurs couleurs : sans couleur choisie, toute la liste est envoyée.')}</span>
          )}
        </div>
      )}
      <label className="sp-check">
        <input
          type="checkbox"
          checked={filters.limit !== null && filters.limit !== undefined}
          onChange={(e) => void changeFilters({ limit: e.target.checked ? 1000 : null })}
        />
        <span>
          {(() => {
            const [before, after] = uiText("Limiter l'envoi aux {field} premiers destinataires").split('{field}');
            return (
              <>
                {before}
                <NumberField
                  label={uiText('Nombre de destinataires')}
                  value={filters.limit ?? 1000}
                  disabled={filters.limit === null || filters.limit === undefined}
                  onCommit={(n) => void changeFilters({ limit: n })}
                />
                {after}
              </>
            );
          })()}
        </span>
      </label>
      <div className="sp-rules">
        <span>{uiText("N'envoyer qu'aux lignes qui remplissent ces conditions :")}</span>
        <ConstraintsEditor columns={info.columns} rules={rules} any={anyRule} onChange={onRules} />
      </div>
      <label className="sp-check">
        <input type="checkbox" checked={filters.trackEmails !== false} onChange={(e) => void changeFilters({ trackEmails: e.target.checked })} />
        {uiText('Suivre les ouvertures et les clics')}
      </label>
      {filters.trackEmails !== false && <ConsentLine send={send} onOpen={onConsent} />}
    </section>
  );
}
