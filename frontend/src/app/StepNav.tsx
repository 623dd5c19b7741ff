// The step navigation pane: five collapsible sections of pages, each item with its badge.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { uiText } from '../text';
import { STEP_SECTIONS } from './layout';
import type { Badge } from './stepBadges';

export function StepNav({ page, badges, onPage }: { page: string; badges: Record<string, Badge>; onPage(key: string): void }) {
  const [collapsed, setCollapsed] = useState<Set<number>>(new Set());
  const toggle = (step: number) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(step)) next.delete(step);
      else next.add(step);
      return next;
    });
  return (
    <nav className="stepnav">
      {STEP_SECTIONS.map((s) => {
        const open = !collapsed.has(s.step);
        return (
          <div key={s.step} className="sn-section">
            <button className="sn-title" aria-expanded={open} onClick={() => toggle(s.step)}>
              {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
              <span className="sn-step">{s.step}</span>
              {uiText(s.title)}
            </button>
            {open &&
              s.items.map((item) => {
                const badge = badges[item.key];
                const Icon = item.icon;
                return (
                  <button
                    key={item.key}
                    className={`sn-item${item.key === page ? ' current' : ''}`}
                    aria-current={item.key === page ? 'page' : undefined}
                    data-page={item.key}
                    onClick={() => onPage(item.key)}
                  >
                    <Icon size={16} className={`ico-${item.tone}`} />
                    <span className="sn-label">{uiText(item.label)}</span>
                    {badge && (
                      <span className={`badge${badge.tone ? ` ${badge.tone}` : ''}`} title={badge.tooltip}>
                        {badge.text}
                      </span>
                    )}
                  </button>
                );
              })}
          </div>
        );
      })}
    </nav>
  );
}
