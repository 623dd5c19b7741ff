// Names the new campaign a file of the previous generation becomes, before it is converted.
import { RotateCcwClock, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorText, nameCheck } from '../bridge';
import { uiText } from '../text';
import { Modal } from '../ui/Modal';
import './legacy.css';

export interface ConvertNameDialogProps {
  source: string;
  cloud: boolean;
  onAnswer(name: string | null): void;
}

/** The source name without its last extension. */
export function convertNameSeed(source: string): string {
  const dot = source.lastIndexOf('.');
  return dot > 0 ? source.slice(0, dot) : source;
}

export function ConvertNameDialog(p: ConvertNameDialogProps) {
  const [name, setName] = useState(() => convertNameSeed(p.source));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const title = uiText("Campagne de l'ancienne version");
  const submit = async () => {
    const trimmed = name.trim();
    if (trimmed === '' || busy) return;
    setBusy(true);
    try {
      await nameCheck(trimmed, p.cloud);
      p.onAnswer(trimmed);
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  return (
    <Modal layer="host" className="convert-name" label={title} onEscape={() => p.onAnswer(null)}>
      <div className="dialog-head">
        <span>
          <RotateCcwClock size={16} className="ico-accent" /> {title}
        </span>
        <button className="icon-btn" aria-label={uiText('Fermer')} title={uiText('Fermer')} onClick={() => p.onAnswer(null)}>
          <X size={16} />
        </button>
      </div>
      <form
        className="convert-name-body"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <p>
          {p.cloud
            ? uiText(
                "« {source} » a été créée avec l'ancienne version d'Ruvarivedo. Le format des campagnes a changé : elle va être convertie en une nouvelle campagne. L'ancien fichier n'est pas modifié et reste dans le Cloud.",
                { source: p.source },
              )
            : uiText(
                "« {source} » a été créée avec l'ancienne version d'Ruvarivedo. Le format des campagnes a changé : elle va être convertie en une nouvelle campagne. L'ancien fichier n'est pas modifié.",
                { source: p.source },
              )}
        </p>
        <div className="field">
          <label htmlFor="convert-name-field">{uiText('Nom de la nouvelle campagne')}</label>
          <span className="convert-name-input">
            <input
              id="convert-name-field"
              ref={field}
              value={name}
              spellCheck={false}
              onChange={(e) => {
                setName(e.target.value);
                setError(null);
              }}
            />
            <span className="muted">.ruvarivedo</span>
          </span>
        </div>
        {error && <div className="field-error">{error}</div>}
        <p className="muted small">
          {uiText(
            "Elle s'ouvre sans être enregistrée : vous choisirez de l'enregistrer, sur cet ordinateur ou dans le Cloud, quand vous voudrez la garder.",
          )}
        </p>
        <div className="dialog-foot">
          <span className="spacer" />
          <button type="submit" className="btn btn-primary" disabled={busy || name.trim() === ''}>
            {uiText('Convertir')}
          </button>
          <button type="button" className="btn" onClick={() => p.onAnswer(null)}>
            {uiText('Annuler')}
          </button>
        </div>
      </form>
    </Modal>
  );
}
