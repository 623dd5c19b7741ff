// A grid of emojis by group, with the recently picked ones first. It stays 8 px inside the window
// and its buttons never take the focus from the field being edited.
import { Clock } from 'lucide-react';
import { useLayoutEffect, useRef, useState } from 'react';
import { useDismiss } from '../ui/dismiss';
import { uiText } from '../text';
import { EMOJI_GROUPS, readRecentEmojis, rememberEmoji, type EmojiGroup } from './emojis';

export interface EmojiPickerProps {
  x: number;
  y: number;
  hint?: string;
  onPick(emoji: string): void;
  onClose(): void;
}

const EDGE = 8;

export function EmojiPicker({ x, y, hint, onPick, onClose }: EmojiPickerProps) {
  const box = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const headings = useRef<(HTMLElement | null)[]>([]);
  const [groups] = useState<EmojiGroup[]>(() => {
    const recent = readRecentEmojis();
    return recent.length ? [{ name: 'Récents', emojis: recent }, ...EMOJI_GROUPS] : EMOJI_GROUPS;
  });
  const [tab, setTab] = useState(0);
  const [pos, setPos] = useState({ left: x, top: y });

  useLayoutEffect(() => {
    const r = box.current?.getBoundingClientRect();
    if (!r) return;
    setPos({
      left: Math.max(EDGE, Math.min(x, window.innerWidth - EDGE - r.width)),
      top: Math.max(EDGE, Math.min(y, window.innerHeight - EDGE - r.height)),
    });
  }, [x, y]);

  useDismiss(box, onClose);

  const onScroll = () => {
    const top = scroller.current?.getBoundingClientRect().top ?? 0;
    let current = 0;
    headings.current.forEach((h, i) => {
      if (h && h.getBoundingClientRect().top - top <= 8) current = i;
    });
    setTab(current);
  };

  const label = (g: EmojiGroup) => (g.name === 'Récents' ? uiText('Récents') : uiText(g.name));

  return (
    <div ref={box} className="emoji-picker" style={pos} onMouseDown={(e) => e.preventDefault()}>
      <div className="ep-tabs" role="tablist">
        {groups.map((g, i) => (
          <button
            key={g.name}
            type="button"
            role="tab"
            aria-selected={tab === i}
            className={`ep-tab${tab === i ? ' on' : ''}`}
            title={label(g)}
            aria-label={label(g)}
            onClick={() => {
              setTab(i);
              headings.current[i]?.scrollIntoView({ behavior: 'smooth', block: 'start' });
            }}
          >
            {g.name === 'Récents' ? <Clock size={15} /> : g.emojis[0]}
          </button>
        ))}
      </div>
      <div ref={scroller} className="ep-list" onScroll={onScroll}>
        {groups.map((g, i) => (
          <section key={g.name}>
            <h4 ref={(el) => void (headings.current[i] = el)}>{label(g)}</h4>
            <div className="ep-grid">
              {g.emojis.map((emoji) => (
                <button
                  key={emoji}
                  type="button"
                  className="ep-emoji"
                  aria-label={uiText('Insérer {emoji}', { emoji })}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    rememberEmoji(emoji);
                    onPick(emoji);
                  }}
                >
                  {emoji}
                </button>
              ))}
            </div>
          </section>
        ))}
      </div>
      {hint && <div className="ep-hint small muted">{hint}</div>}
    </div>
  );
}
