// The PrestaShop form: the shop's address and webservice key, which customers to read, and an
// advanced filter written as the webservice's own query. No choice step.
import { useEffect, useState } from 'react';
import { importStagePrestashop } from '../../bridge';
import { uiText } from '../../text';
import { ConnectorFrame, SaveField, SecretField, TextField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export function PrestashopForm({ reading, onReady }: ConnectorFormProps) {
  const saved = useSavedConnection('prestashop');
  const [shop, setShop] = useState('');
  const [key, setKey] = useState('');
  const [hasKey, setHasKey] = useState(false);
  const [newsletterOnly, setNewsletterOnly] = useState(true);
  const [optinOnly, setOptinOnly] = useState(false);
  const [advanced, setAdvanced] = useState('');
  const [more, setMore] = useState(false);
  const [save, setSave] = useState(false);

  useEffect(() => {
    if (!saved) return;
    setShop(savedText(saved, 'shop'));
    setHasKey(savedFlag(saved, 'hasKey', false));
    setNewsletterOnly(savedFlag(saved, 'newsletterOnly', true));
    setOptinOnly(savedFlag(saved, 'optinOnly', false));
    const a = savedText(saved, 'advanced');
    setAdvanced(a);
    if (a.trim() !== '') setMore(true);
    setSave(true);
  }, [saved]);

  const ready = shop.trim() !== '' && (key.trim() !== '' || hasKey);
  useEffect(() => {
    onReady(ready ? () => importStagePrestashop(shop, key, { newsletterOnly, optinOnly, advanced }, save) : null);
  }, [ready, shop, key, newsletterOnly, optinOnly, advanced, save, onReady]);

  return (
    <ConnectorFrame title="PrestaShop" reading={reading} readingText={uiText('Lecture des clients Prestashop…')}
      hint={uiText('La clé se crée dans Prestashop, Paramètres avancés puis Webservice (webservice activé, « customers » en lecture). Les clients supprimés ne sont jamais importés.')}
      fields={<>
        <TextField id="ps-shop" label={uiText('Adresse de votre boutique :')} autoFocus disabled={reading} placeholder="https://boutique.exemple.fr"
          value={shop} onChange={setShop} />
        <SecretField id="ps-key" label={uiText('Clé du webservice :')} disabled={reading} kept={hasKey} value={key} onChange={setKey} />
        <span>{uiText('Importer :')}</span>
        <span className="conn-checks">
          <label><input type="checkbox" disabled={reading} checked={newsletterOnly} onChange={(e) => setNewsletterOnly(e.target.checked)} /> {uiText('Uniquement les inscrits à la newsletter')}</label>
          <label><input type="checkbox" disabled={reading} checked={optinOnly} onChange={(e) => setOptinOnly(e.target.checked)} /> {uiText('Uniquement les opt-in (recommandé)')}</label>
        </span>
        {more ? (
          <TextField id="ps-advanced" label={uiText('Filtre avancé :')} disabled={reading} placeholder="filter[id_default_group]=[3]"
            value={advanced} onChange={setAdvanced} />
        ) : (
          <>
            <span />
            <span><button type="button" className="btn" disabled={reading} onClick={() => setMore(true)}>{uiText("Plus d'options…")}</button></span>
          </>
        )}
        <SaveField disabled={reading} checked={save} onChange={setSave} />
      </>} />
  );
}
