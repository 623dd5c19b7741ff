// "Montre-moi": once the page of a target is shown, the element marked with that target is
// brought into view, highlighted for a while and given the focus, and the pages hear of it.
export const SHOW_MS = 3_000;
const WAIT_MS = 1_500;
const FIELDS = 'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled])';

const findTarget = (target: string) =>
  Array.from(document.querySelectorAll<HTMLElement>('[data-show]')).find((el) => el.dataset.show === target) ?? null;

function focusField(el: HTMLElement) {
  const field = el.matches(FIELDS) ? el : el.querySelector<HTMLElement>(FIELDS);
  field?.focus({ preventScroll: true });
}

/**
 * Waits for the element of the target (its page may still be drawing), then shows it; the window
 * event `cor-show` carries the target in any case.
 */
export function showTarget(target: string): Promise<boolean> {
  const started = Date.now();
  return new Promise((resolve) => {
    const attempt = () => {
      const el = findTarget(target);
      if (!el && Date.now() - started < WAIT_MS) {
        setTimeout(attempt, 50);
        return;
      }
      if (el) {
        el.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
        el.classList.remove('show-me');
        void el.offsetWidth; // restarts the highlight
        el.classList.add('show-me');
        setTimeout(() => el.classList.remove('show-me'), SHOW_MS);
        focusField(el);
      }
      window.dispatchEvent(new CustomEvent('cor-show', { detail: target }));
      resolve(el !== null);
    };
    setTimeout(attempt, 0);
  });
}
