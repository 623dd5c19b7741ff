import { expect, it } from 'vitest';

// A reproducible build fixes its time through SOURCE_DATE_EPOCH: the stamp is then that time,
// however old; otherwise it is the time of this build.
it('carries the time of the build as its stamp, never a placeholder', () => {
  const stamp = import.meta.env.VITE_BUILD_STAMP;
  expect(stamp).toMatch(/^\d{14}$/);
  const at = Date.UTC(+stamp.slice(0, 4), +stamp.slice(4, 6) - 1, +stamp.slice(6, 8), +stamp.slice(8, 10),
    +stamp.slice(10, 12), +stamp.slice(12, 14));
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  if (Number.isFinite(epoch) && epoch > 0) {
    expect(at).toBe(epoch * 1000);
  } else {
    expect(Math.abs(Date.now() - at)).toBeLessThan(2 * 24 * 3600 * 1000);
  }
});
