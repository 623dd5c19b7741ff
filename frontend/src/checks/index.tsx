// The checks step joins the workspace here: the checklist and the antispam analysis.
import { pageViews } from '../app/layout';
import { AntispamPage } from './AntispamPage';
import { ChecklistPage } from './ChecklistPage';
import './checks.css';

const noFix = () => {};

pageViews.set('checklist', (s) => <ChecklistPage onFix={s.fixAction ?? noFix} onToast={s.showNotice} onChecked={s.onChecked} />);
pageViews.set('antispam', (s) => <AntispamPage onFix={s.fixAction ?? noFix} onToast={s.showNotice} />);
