// The WooCommerce form: the shop's address and REST API keys, the addresses to import too and a
// filter on the customers' metadata. No choice step: the stage reads every customer.
import { useEffect, useState } from 'react';
import { importStageWoocommerce } from '../../bridge';
import { uiText } from '../../text';
import { ConnectorFrame, SaveField, SecretField, TextField } from './ConnectorFrame';
import { savedFlag, savedText, useSavedConnection, type ConnectorFormProps } from './connectorForm';

export function WooCommerceForm({ reading, onReady }: ConnectorFormProps) {
  const saved = useSavedConnection('woocommerce');
  const [site, setSite] = useState('');
  const [key, setKey] = useState('');
  const [secret, setSecret] = useState('');
  const [hasKey, setHasKey] = useState(false);
  const [hasSecret, setHasSecret] = useState(false);
  const [billing, setBilling] = useState(true);
  const [shipping, setShipping] = useState(false);
  const [metaFilter, setMetaFilter] = useState('');
  const [metaKeep, setMetaKeep] = useState(true);
  const [save, setSave] = useState(false);
  const [more, setMore] = useState(false);

  useEffect(() => {
    if (!saved) return;
    setSite(savedText(saved, 'site'));
    setHasKey(savedFlag(saved, 'hasKey', false));
    setHasSecret(savedFlag(saved, 'hasSecret', false));
    const b = savedFlag(saved, 'billing', true);
    const s = savedFlag(saved, 'shipping', false);
    const m = savedText(saved, 'metaFilter');
    setBilling(b);
    setShipping(s);
    setMetaFilter(m);
    setMetaKeep(savedFlag(saved, 'metaKeep', true));
    setSave(true);
    if (!b || s || m.trim() !== '') setMore(true);
  }, [saved]);

  const ready = site.trim() !== '' && (key.trim() !== '' || hasKey) && (secret.trim() !== '' || hasSecret);
  useEffect(() => {
    onReady(ready ? () => importStageWoocommerce(site, key, secret, { billing, shipping, metaFilter, metaKeep }, save) : null);
  }, [ready, site, key, secret, billing, shipping, metaFilter, metaKeep, save, onReady]);

  return (
    <ConnectorFrame title="WooCommerce" reading={reading} readingText={uiText('Lecture des clients WooCommerce…')}
      hint={uiText('Les clés se créent dans WooCommerce, Réglages puis Avancé puis API REST (droits en lecture). Une ligne par adresse e-mail distincte du client : principale, de facturation, de livraison.')}
      fields={<>
        <TextField id="woo-site" label={uiText('Adresse de votre site :')} autoFocus disabled={reading} placeholder="https://boutique.exemple.fr"
          value={site} onChange={setSite} />
        <SecretField id="woo-key" label={uiText('Clé client (consumer key) :')} shown disabled={reading} kept={hasKey} placeholder="ck_…"
          value={key} onChange={setKey} />
        <SecretField id="woo-secret" label={uiText('Clé secrète (consumer secret) :')} disabled={reading} kept={hasSecret} placeholder="cs_…"
          value={secret} onChange={setSecret} />
        {more ? (
          <>
            <span>{uiText('Importer aussi :')}</span>
            <span className="conn-checks">
              <label><input type="checkbox" disabled={reading} checked={billing} onChange={(e) => setBilling(e.target.checked)} /> {uiText("L'adresse de facturation")}</label>
              <label><input type="checkbox" disabled={reading} checked={shipping} onChange={(e) => setShipping(e.target.checked)} /> {uiText("L'adresse de livraison")}</label>
            </span>
            <label htmlFor="woo-meta">{uiText('Filtrer sur les métadonnées :')}</label>
            <span className="conn-inline">
              <select aria-label={uiText('Filtrer sur les métadonnées :')} disabled={reading} value={metaKeep ? 'keep' : 'drop'}
                onChange={(e) => setMetaKeep(e.target.value === 'keep')}>
                <option value="keep">{uiText('Garder')}</option>
                <option value="drop">{uiText('Exclure')}</option>
              </select>
              <input id="woo-meta" spellCheck={false} disabled={reading} placeholder={uiText('les clients dont les métadonnées contiennent ce texte')}
                value={metaFilter} onChange={(e) => setMetaFilter(e.target.value)} />
            </span>
          </>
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
