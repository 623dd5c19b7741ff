// What a connector form hands the import wizard: a stage (an operation that reads the chosen
// data into the open campaign and answers its preview), once the form is ready.
import { useEffect, useState } from 'react';
import { connectorSaved } from '../../bridge';
import type { ImportPreview } from '../../bridge/generated';

/** A stage sub-command: the rows it staged, read as a preview. */
export type Stage = () => Promise<ImportPreview>;

export interface ConnectorFormProps {
  /** The wizard is reading the source: the fields are disabled and the reading line shows. */
  reading: boolean;
  /** The stage "Suivant" runs, or null while the form is not ready. */
  onReady(stage: Stage | null): void;
  /** Stages at once (a double click in a pick list). */
  onLoad(stage: Stage): void;
}

export type Saved = Record<string, string | number | boolean | null>;

/** The connection saved for the service, asked once when the form opens; null when none (or on failure). */
export function useSavedConnection(connector: string): Saved | null | undefined {
  const [saved, setSaved] = useState<Saved | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    connectorSaved(connector).then(
      (s) => live && setSaved(s),
      () => live && setSaved(null),
    );
    return () => {
      live = false;
    };
  }, [connector]);
  return saved;
}

export const savedText = (saved: Saved | null | undefined, key: string, fallback = '') =>
  saved && typeof saved[key] === 'string' ? (saved[key] as string) : fallback;
export const savedFlag = (saved: Saved | null | undefined, key: string, fallback: boolean) =>
  saved && typeof saved[key] === 'boolean' ? (saved[key] as boolean) : fallback;
