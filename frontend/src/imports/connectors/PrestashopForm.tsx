// The PrestaShop form: the shop's address and webservice key, which customers to read, and an
// advanced filter written as the webservice's own query. No choice step.
import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { importStagePrestashop } from '../../bridge';
import { uiText } from '../../text';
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
    <div className="conn-form">
      <h2 className="wiz-heading">PrestaShop</h2>
      <div className="conn-grid">
        <label htmlFor="ps-shop">{uiText('Adresse de votre boutique :')}</label>
        <input id="ps-shop" autoFocus spellCheck={false} disabled={reading} placeholder="https://boutique.exemple.fr"
          value={shop} onChange={(e) => setShop(e.target.value)} />
        <label htmlFor="ps-key">{uiText('Clé du webservice :')}</label>
        <input id="ps-key" type="password" spellCheck={false} disabled={reading}
          placeholder={hasKey ? uiText('(enregistrée : laissez vide pour la garder)') : undefined} value={key}
          onChange={(e) => setKey(e.target.value)} />
        <span>{uiText('Importer :')}</span>
        <span className="conn-checks">
          <label><input type="checkbox" disabled={reading} checked={newsletterOnly} onChange={(e) => setNewsletterOnly(e.target.checked)} /> {uiText('Uniquement les inscrits à la newsletter')}</label>
          <label><input type="checkbox" disabled={reading} checked={optinOnly} onChange={(e) => setOptinOnly(e.target.checked)} /> {uiText('Uniquement les opt-in (recommandé)')}</label>
        </span>
        {more ? (
          <>
            <label htmlFor="ps-advanced">{uiText('Filtre avancé :')}</label>
            <input id="ps-advanced" spellCheck={false} disabled={reading} placeholder="filter[id_default_group]=[3]" value={advanced}
              onChange={(e) => setAdvanced(e.target.value)} />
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
        {uiText('La clé se crée dans Prestashop, Paramètres avancés puis Webservice (webservice activé, « customers » en lecture). Les clients supprimés ne sont jamais importés.')}
      </p>
      {reading && (
        <p className="hint"><Loader2 size={14} className="spin" /> {uiText('Lecture des clients Prestashop…')}</p>
      )}
    </div>
  );
}
