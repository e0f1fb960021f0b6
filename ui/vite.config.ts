import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One entry, no dynamic imports: one script and one stylesheet for the shells to embed.
    modulePreload: { polyfill: false },
    // The page's policy allows data: only for images, so fonts must stay files, never
    // Base64 inside the stylesheet.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Stylesheets stay empty in tests, except those read as text (the theme's contrast test).
    css: { include: [/\.css\?raw$/] },
  },
});
