// The five-step workspace: the step bar with its badges, the banner of the page's points, and
// the page itself (or its title while it has no view).
import type { Dispatch } from 'react';
import { bannerKey, bannerPoints, PAGE_FIXES } from '../../checks/banner';
import { StepBanner } from '../../checks/StepBanner';
import { uiText } from '../../text';
import type { DocInfo } from '../flows';
import { pageLabel, type PageServices } from '../layout';
import { pageView } from '../pages';
import { stepBadges } from '../stepBadges';
import { StepNav } from '../StepNav';
import type { ShellAction, ShellState } from './shellState';

export interface WorkspaceProps {
  state: Pick<ShellState, 'page' | 'docKey' | 'stepData' | 'checked' | 'hiddenBanner'>;
  info: DocInfo;
  dispatch: Dispatch<ShellAction>;
  onFix(fix: string): void;
  /** What the page's view is given. */
  services: PageServices;
}

export function Workspace({ state, info, dispatch, onFix, services }: WorkspaceProps) {
  const { page, docKey, stepData, checked, hiddenBanner } = state;
  const view = pageView(page);
  const banner = bannerPoints(page, info, stepData);
  return (
    <div className="workspace" key={docKey}>
      <StepNav
        page={page}
        badges={stepBadges(info, stepData, checked ? checked.points : null)}
        onPage={(next) => dispatch({ type: 'pageOpened', page: next })}
      />
      <main className="content" data-page={page}>
        {banner.length > 0 && hiddenBanner[page] !== bannerKey(banner) && (
          <StepBanner
            key={`${page}:${bannerKey(banner)}`}
            points={banner}
            pageFixes={PAGE_FIXES[page]}
            onFix={onFix}
            onHide={() => dispatch({ type: 'bannerHidden', page, key: bannerKey(banner) })}
          />
        )}
        {view ? view(services) : <h1 className="page-title">{uiText(pageLabel(page))}</h1>}
      </main>
    </div>
  );
}
