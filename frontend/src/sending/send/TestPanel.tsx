// The card of the test send: its addresses (the usual ones offered again) and its button.
import { uiText } from '../../text';

export interface TestPanelProps {
  testText: string;
  storedTests: string[];
  disabled: boolean;
  onType(text: string): void;
  /** Keeps the addresses in the campaign. */
  onCommit(text: string): void;
  onSend(): void;
}

export function TestPanel({ testText, storedTests, disabled, onType, onCommit, onSend }: TestPanelProps) {
  return (
    <section className="card sp-card">
      <h2>{uiText('Envoi de test')}</h2>
      <label className="sp-field">
        <span>{uiText('Adresses de test, une par ligne')}</span>
        <textarea
          rows={3}
          value={testText}
          placeholder={'prenom.nom@exemple.fr\nautre.adresse@exemple.fr'}
          onChange={(e) => onType(e.target.value)}
          onBlur={() => onCommit(testText)}
        />
      </label>
      {testText.trim() === '' && storedTests.length > 0 && (
        <p className="small">
          {uiText('Vos adresses de test habituelles : {addresses}', { addresses: storedTests.join(', ') })}{' '}
          <button
            className="btn-link"
            onClick={() => {
              const text = storedTests.join('\n');
              onType(text);
              onCommit(text);
            }}
          >
            {uiText('Les reprendre')}
          </button>
        </p>
      )}
      <div className="sp-actions">
        <button className="btn" data-show="testSend" disabled={disabled} onClick={onSend}>
          {uiText('Envoyer le test')}
        </button>
      </div>
      <p className="small muted">
        {uiText(
          "Le test part à ces adresses, avec les valeurs du premier destinataire retenu pour les champs de fusion. Il n'est pas suivi et ne compte pas comme « déjà envoyé ».",
        )}
      </p>
    </section>
  );
}
