// The Axonaut form: the API key and the kinds of companies whose contacts are read. No choice step.
import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { importStageAxonaut } from '../../bridge';
import { uiText } from '../../text';
import { savedFlag, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export function AxonautForm({ reading, onReady }: ConnectorFormProps) {
  const saved = useSavedConnection('axonaut');
  const [key, setKey] = useState('');
  const [hasKey, setHasKey] = useState(false);
  const [customers, setCustomers] = useState(true);
  const [prospects, setProspects] = useState(true);
  const [suppliers, setSuppliers] = useState(false);
  const [save, setSave] = useState(false);

  useEffect(() => {
    if (!saved) return;
    setHasKey(savedFlag(saved, 'hasKey', false));
    setCustomers(savedFlag(saved, 'customers', true));
    setProspects(savedFlag(saved, 'prospects', true));
    setSuppliers(savedFlag(saved, 'suppliers', false));
    setSave(true);
  }, [saved]);

  const ready = (key.trim() !== '' || hasKey) && (customers || prospects || suppliers);
  useEffect(() => {
    onReady(ready ? () => importStageAxonaut(key, { customers, prospects, suppliers }, save) : null);
  }, [ready, key, customers, prospects, suppliers, save, onReady]);

  return (
    <div className="conn-form">
      <h2 className="wiz-heading">Axonaut</h2>
      <div className="conn-grid">
        <label htmlFor="ax-key">{uiText("Clé d'API :")}</label>
        <input id="ax-key" type="password" autoFocus spellCheck={false} disabled={reading}
          placeholder={hasKey ? uiText('(enregistrée : laissez vide pour la garder)') : undefined} value={key}
          onChange={(e) => setKey(e.target.value)} />
        <span>{uiText('Importer :')}</span>
        <span className="conn-checks">
          <label><input type="checkbox" disabled={reading} checked={customers} onChange={(e) => setCustomers(e.target.checked)} /> {uiText('Les clients')}</label>
          <label><input type="checkbox" disabled={reading} checked={prospects} onChange={(e) => setProspects(e.target.checked)} /> {uiText('Les prospects')}</label>
          <label><input type="checkbox" disabled={reading} checked={suppliers} onChange={(e) => setSuppliers(e.target.checked)} /> {uiText('Les fournisseurs')}</label>
        </span>
        <span />
        <label><input type="checkbox" disabled={reading} checked={save} onChange={(e) => setSave(e.target.checked)} /> {uiText('Enregistrer ces informations')}</label>
      </div>
      <p className="hint small">
        {uiText("La clé se trouve dans Axonaut, Paramètres puis API. Une ligne par contact des sociétés choisies qui a une adresse e-mail ; une société à la fois cliente et prospect n'est lue qu'une fois.")}
      </p>
      {reading && (
        <p className="hint"><Loader2 size={14} className="spin" /> {uiText('Lecture des sociétés Axonaut…')}</p>
      )}
    </div>
  );
}
