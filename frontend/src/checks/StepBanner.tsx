// The points of the current step, at the top of the recipients, message and sending pages.
import { CircleX, TriangleAlert, X } from 'lucide-react';
import { useState } from 'react';
import type { StepPoint } from '../app/stepBadges';
import { pluralText, uiText } from '../text';
import { bannerLinks, bannerTone } from './banner';

export interface StepBannerProps {
  points: StepPoint[];
  /** The fix keys that lead to the page the banner is on. */
  pageFixes: readonly string[];
  onFix(key: string): void;
  onHide(): void;
}

export function StepBanner({ points, pageFixes, onFix, onHide }: StepBannerProps) {
  const [expanded, setExpanded] = useState(false);
  if (points.length === 0) return null;
  const shown = expanded ? points : points.slice(0, 1);
  const more = points.length - 1;
  return (
    <div className={`step-banner ${bannerTone(points)}`} role="status">
      <ul>
        {shown.map((p, i) => (
          <li key={`${p.id}-${i}`}>
            {p.status === 'error' ? <CircleX size={15} className="ico-ko" /> : <TriangleAlert size={15} className="ico-warn" />}
            <span className="sb-summary">{p.summary}</span>
            {bannerLinks(p, pageFixes).map((l) => (
              <button key={l.key} className="btn-link" onClick={() => onFix(l.key)}>
                {l.label}
              </button>
            ))}
          </li>
        ))}
      </ul>
      {more > 0 && (
        <button className="btn-link sb-more" onClick={() => setExpanded(!expanded)}>
          {expanded ? uiText('Réduire') : pluralText(more, '+ {n} autre point', '+ {n} autres points')}
        </button>
      )}
      <button
        className="icon-btn sb-close"
        title={uiText("Masquer jusqu'au prochain point")}
        aria-label={uiText("Masquer jusqu'au prochain point")}
        onClick={onHide}
      >
        <X size={15} />
      </button>
    </div>
  );
}
