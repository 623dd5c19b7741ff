import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

const here = import.meta.dirname;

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
  },
});
