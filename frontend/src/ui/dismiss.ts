// Closes a floating box (menu, picker, bubble) on a mouse-down outside it or on Escape, and, when
// asked, when the window is resized. The latest onClose always runs, without re-adding listeners.
import { useEffect, useRef, type RefObject } from 'react';

export function useDismiss(box: RefObject<HTMLElement | null>, onClose: () => void, onResize = false) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) close.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    const resize = () => close.current();
    window.addEventListener('mousedown', down, true);
    window.addEventListener('keydown', key, true);
    if (onResize) window.addEventListener('resize', resize);
    return () => {
      window.removeEventListener('mousedown', down, true);
      window.removeEventListener('keydown', key, true);
      if (onResize) window.removeEventListener('resize', resize);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listeners added once for the box's life; they read the handlers through refs
  }, []);
  return close;
}
