// The WooCommerce form: the shop's address and REST API keys, the addresses to import too and a
// filter on the customers' metadata. No choice step: the stage reads every customer.
import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { importStageWoocommerce } from '../../bridge';
import { uiText } from '../../text';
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

  const savedHint = uiText('(enregistrée : laissez vide pour la garder)');
  return (
    <div className="conn-form">
      <h2 className="wiz-heading">WooCommerce</h2>
      <div className="conn-grid">
        <label htmlFor="woo-site">{uiText('Adresse de votre site :')}</label>
        <input id="woo-site" autoFocus spellCheck={false} disabled={reading} placeholder="https://boutique.exemple.fr"
          value={site} onChange={(e) => setSite(e.target.value)} />
        <label htmlFor="woo-key">{uiText('Clé client (consumer key) :')}</label>
        <input id="woo-key" spellCheck={false} disabled={reading} placeholder={hasKey ? savedHint : 'ck_…'}
          value={key} onChange={(e) => setKey(e.target.value)} />
        <label htmlFor="woo-secret">{uiText('Clé secrète (consumer secret) :')}</label>
        <input id="woo-secret" type="password" spellCheck={false} disabled={reading} placeholder={hasSecret ? savedHint : 'cs_…'}
          value={secret} onChange={(e) => setSecret(e.target.value)} />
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
        <span />
        <label><input type="checkbox" disabled={reading} checked={save} onChange={(e) => setSave(e.target.checked)} /> {uiText('Enregistrer ces informations')}</label>
      </div>
      <p className="hint small">
        {uiText('Les clés se créent dans WooCommerce, Réglages puis Avancé puis API REST (droits en lecture). Une ligne par adresse e-mail distincte du client : principale, de facturation, de livraison.')}
      </p>
      {reading && (
        <p className="hint"><Loader2 size={14} className="spin" /> {uiText('Lecture des clients WooCommerce…')}</p>
      )}
    </div>
  );
}
