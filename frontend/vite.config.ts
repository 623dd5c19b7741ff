import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

const here = import.meta.dirname;

// The build stamp: the build's time in UTC as YYYYMMDDhhmmss (SOURCE_DATE_EPOCH when a
// reproducible build fixes it). Shown on the sign-in screen and carried by every support mail.
function buildStamp(): string {
  if (process.env.VITE_BUILD_STAMP) return process.env.VITE_BUILD_STAMP;
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  const at = Number.isFinite(epoch) && epoch > 0 ? new Date(epoch * 1000) : new Date();
  return at.toISOString().replace(/[-:T]/g, '').slice(0, 14);
}
// Read by Vite with the other VITE_ variables, after this file.
process.env.VITE_BUILD_STAMP = buildStamp();

export default defineConfig({
  // Pages are served from the root of the application's own scheme.
  base: '/',
  plugins: [react()],
  server: {
    // The translation table lives beside the core, outside this folder.
    fs: { allow: [resolve(here, '..')] },
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // Every asset stays a file of its own: the logo is served from the asset table.
    assetsInlineLimit: 0,
    // The policy allows no inline script.
    modulePreload: { polyfill: false },
    // The page is read from the executable's own asset table, never over a network: one large
    // chunk costs nothing to fetch, so the size warning meant for web sites does not apply.
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: {
        index: resolve(here, 'index.html'),
        'editor-loading': resolve(here, 'editor-loading.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Component tests render whole pages in jsdom; on a loaded or two-core machine five seconds
    // is not enough for the slowest of them, and a time-out there says nothing about the code.
    testTimeout: 30000,
  },
});
