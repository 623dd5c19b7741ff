// The bridge comes first: it clears stale storage before anything else runs.
import './bridge';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import './cloud';
import './recipients';
import './message';
import './checks';
import './sending';
import './recipients/dialogs';
import './imports';
import './results';
import { i18nSet } from './bridge';
import { setWindowLanguage } from './shell';
import { chooseLocale, followPageLanguage, onLocaleChange, setCurrentLocale } from './text';
import './styles.css';

// The saved language (else the web view's), told to the core now and after every change.
setCurrentLocale(chooseLocale());
onLocaleChange((next) => {
  followPageLanguage(next);
  setWindowLanguage(next).catch(() => {});
  i18nSet(next).catch(() => {});
});

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
