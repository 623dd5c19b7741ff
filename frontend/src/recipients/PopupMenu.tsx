// The one popup menu of the interface: toolbar menus, context menus and pickers. It keeps itself
// 6 px inside the window, closes on a mouse-down outside, on Escape, and after an item runs.
import { ChevronRight } from 'lucide-react';
import { useDismiss } from '../ui/dismiss';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface MenuItem {
  label: string;
  icon?: ReactNode;
  iconClass?: string;
  swatch?: string;
  shortcut?: string;
  disabled?: boolean;
  separatorBefore?: boolean;
  onClick?: () => void;
  submenu?: MenuItem[];
}

const EDGE = 6;

function MenuList({ items, x, y, onDone, depth }: { items: MenuItem[]; x: number; y: number; onDone: () => void; depth: number }) {
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });
  const [open, setOpen] = useState<{ index: number; x: number; y: number } | null>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const nx = Math.max(EDGE, Math.min(x, window.innerWidth - EDGE - r.width));
    const ny = Math.max(EDGE, Math.min(y, window.innerHeight - EDGE - r.height));
    setPos({ x: nx, y: ny });
  }, [x, y, items]);

  const openSub = (index: number, target: HTMLElement) => {
    const r = target.getBoundingClientRect();
    setOpen({ index, x: r.right - 2, y: r.top - 4 });
  };

  return (
    <>
      <div
        ref={box}
        className="popup-menu"
        role="menu"
        style={{ left: pos.x, top: pos.y, zIndex: 80 + depth }}
        onContextMenu={(e) => e.preventDefault()}
      >
        {items.map((item, i) => (
          <div key={i}>
            {item.separatorBefore && <div className="pm-sep" role="separator" />}
            <button
              type="button"
              role="menuitem"
              className={`pm-item${open?.index === i ? ' open' : ''}`}
              disabled={item.disabled}
              aria-haspopup={item.submenu ? 'menu' : undefined}
              onMouseEnter={(e) => (item.submenu && !item.disabled ? openSub(i, e.currentTarget) : setOpen(null))}
              onClick={(e) => {
                if (item.disabled) return;
                if (item.submenu) openSub(i, e.currentTarget);
                else {
                  item.onClick?.();
                  onDone();
                }
              }}
            >
              <span className="pm-icon">
                {item.swatch ? <span className="swatch" style={{ background: item.swatch }} /> : <span className={item.iconClass}>{item.icon}</span>}
              </span>
              <span className="pm-label">{item.label}</span>
              {item.shortcut && <span className="pm-shortcut">{item.shortcut}</span>}
              {item.submenu && <ChevronRight size={14} className="pm-arrow" />}
            </button>
          </div>
        ))}
      </div>
      {open && items[open.index]?.submenu && (
        <MenuList items={items[open.index].submenu as MenuItem[]} x={open.x} y={open.y} onDone={onDone} depth={depth + 1} />
      )}
    </>
  );
}

export function PopupMenu({ items, x, y, onClose }: { items: MenuItem[]; x: number; y: number; onClose: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  const close = useDismiss(root, onClose);
  return (
    <div ref={root} className="popup-layer">
      <MenuList items={items} x={x} y={y} onDone={() => close.current()} depth={0} />
    </div>
  );
}
