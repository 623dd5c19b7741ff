// The Axonaut form: the API key and the kinds of companies whose contacts are read. No choice step.
import { useEffect, useState } from 'react';
import { importStageAxonaut } from '../../bridge';
import { uiText } from '../../text';
import { ConnectorFrame, SaveField, SecretField } from './ConnectorFrame';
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
    <ConnectorFrame title="Axonaut" reading={reading} readingText={uiText('Lecture des sociétés Axonaut…')}
      hint={uiText("La clé se trouve dans Axonaut, Paramètres puis API. Une ligne par contact des sociétés choisies qui a une adresse e-mail ; une société à la fois cliente et prospect n'est lue qu'une fois.")}
      fields={<>
        <SecretField id="ax-key" label={uiText("Clé d'API :")} autoFocus disabled={reading} kept={hasKey} value={key} onChange={setKey} />
        <span>{uiText('Importer :')}</span>
        <span className="conn-checks">
          <label><input type="checkbox" disabled={reading} checked={customers} onChange={(e) => setCustomers(e.target.checked)} /> {uiText('Les clients')}</label>
          <label><input type="checkbox" disabled={reading} checked={prospects} onChange={(e) => setProspects(e.target.checked)} /> {uiText('Les prospects')}</label>
          <label><input type="checkbox" disabled={reading} checked={suppliers} onChange={(e) => setSuppliers(e.target.checked)} /> {uiText('Les fournisseurs')}</label>
        </span>
        <SaveField disabled={reading} checked={save} onChange={setSave} />
      </>} />
  );
}
