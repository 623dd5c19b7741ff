// The checks step's pages (listed in app/pages.tsx): the checklist and the antispam analysis.
import type { PageView } from '../app/layout';
import { AntispamPage } from './AntispamPage';
import { ChecklistPage } from './ChecklistPage';
import './checks.css';

const noFix = () => {};

export const checklistPage: PageView = (s) => (
  <ChecklistPage onFix={s.fixAction ?? noFix} onToast={s.showNotice} onChecked={s.onChecked} />
);
export const antispamPage: PageView = (s) => <AntispamPage onFix={s.fixAction ?? noFix} onToast={s.showNotice} />;
