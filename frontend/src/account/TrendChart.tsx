// One trend chart of the "Vizorude 360°" view: a rate over the ticked campaigns, oldest first,
// drawn as SVG; pointing (mouse or arrow keys) shows a point's campaign, date and detail.
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { formatDate } from '../dates';
import { uiText } from '../text';
import {
  CHART,
  formatRate,
  linePaths,
  pointX,
  pointY,
  scaleLabel,
  scaleTop,
  type ChartPoint,
  type RateDef,
} from './stats360';

export function TrendChart({ rate, points }: { rate: RateDef; points: ChartPoint[] }) {
  const [pointed, setPointed] = useState<number | null>(null);
  const rated = points.map((p, i) => (p.rate === null ? -1 : i)).filter((i) => i >= 0);
  const max = rated.length ? Math.max(...rated.map((i) => points[i].rate as number)) : null;
  const top = scaleTop(max);
  const last = rated.length ? rated[rated.length - 1] : null;
  const label = uiText(rate.label);
  const name = `${label} : ${points.map((p) => `${p.name} ${formatRate(p.rate)}`).join(', ')}`;

  const pointAt = (e: MouseEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const x = ((e.clientX - box.left) / box.width) * CHART.width;
    let best = 0;
    points.forEach((_, i) => {
      if (Math.abs(pointX(i, points.length) - x) < Math.abs(pointX(best, points.length) - x)) best = i;
    });
    setPointed(points.length ? best : null);
  };
  const onKey = (e: KeyboardEvent) => {
    if (pointed === null) return;
    if (e.key === 'ArrowLeft') setPointed(Math.max(0, pointed - 1));
    else if (e.key === 'ArrowRight') setPointed(Math.min(points.length - 1, pointed + 1));
    else return;
    e.preventDefault();
  };

  let body;
  if (points.length === 0) body = <p className="s360-empty muted">{uiText('Cochez des campagnes')}</p>;
  else if (rated.length === 0) body = <p className="s360-empty muted">{uiText('Non mesuré sur ces campagnes')}</p>;
  else {
    const dots = points.length <= 40 ? rated : rated.filter((i) => i === pointed || i === last);
    const tip = pointed !== null ? points[pointed] : null;
    const tipLeft = pointed !== null ? Math.min(78, Math.max(22, (pointX(pointed, points.length) / CHART.width) * 100)) : 0;
    body = (
      <div className="s360-plot">
        <svg
          viewBox={`0 0 ${CHART.width} ${CHART.height}`}
          role="img"
          aria-label={name}
          tabIndex={0}
          onMouseMove={pointAt}
          onMouseLeave={() => setPointed(null)}
          onFocus={() => setPointed(last)}
          onBlur={() => setPointed(null)}
          onKeyDown={onKey}
        >
          <line className="s360-grid" x1={CHART.left} x2={CHART.right} y1={pointY(top, top)} y2={pointY(top, top)} />
          <line className="s360-axis" x1={CHART.left} x2={CHART.right} y1={pointY(0, top)} y2={pointY(0, top)} />
          <text className="s360-scale" x={30} y={pointY(top, top) + 3} textAnchor="end">
            {scaleLabel(top)}
          </text>
          <text className="s360-scale" x={30} y={pointY(0, top) + 3} textAnchor="end">
            0
          </text>
          {pointed !== null && (
            <line
              className="s360-cross"
              x1={pointX(pointed, points.length)}
              x2={pointX(pointed, points.length)}
              y1={CHART.top}
              y2={pointY(0, top)}
            />
          )}
          {linePaths(points, top).map((d) => (
            <path key={d} className="s360-line" d={d} />
          ))}
          {dots.map((i) => (
            <circle
              key={i}
              className="s360-dot"
              cx={pointX(i, points.length)}
              cy={pointY(points[i].rate as number, top)}
              r={i === pointed ? 5 : 4}
            />
          ))}
          {last !== null && (
            <text
              className="s360-last"
              x={pointX(last, points.length) + 8}
              y={pointY(points[last].rate as number, top) + 4}
            >
              {formatRate(points[last].rate)}
            </text>
          )}
        </svg>
        {tip && (
          <div className="s360-tip" style={{ left: `${tipLeft}%` }}>
            <b>{formatRate(tip.rate)}</b>
            <div>{tip.name}</div>
            <div className="small muted">
              {formatDate(tip.lastAt, 'medium')} · {tip.detail}
            </div>
          </div>
        )}
      </div>
    );
  }
  return (
    <figure className="s360-chart" title={uiText(rate.tip)}>
      <figcaption>{label}</figcaption>
      {body}
    </figure>
  );
}
