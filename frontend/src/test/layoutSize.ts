// jsdom lays nothing out: every element is given a 400 px client size for the tests of this file,
// so that scrolling areas such as the grid draw their rows.
import { afterAll, beforeAll } from 'vitest';

export function giveElementsSize() {
  const sizes = ['clientHeight', 'clientWidth'] as const;
  beforeAll(() => {
    for (const k of sizes) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => 400 });
  });
  afterAll(() => {
    for (const k of sizes) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k];
  });
}
