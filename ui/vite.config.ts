import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The sign-in screen's fonts: the sans-serif text and the Server field's monospace. Preloaded
// with the page, they arrive while the script runs instead of once the first layout asks.
const FIRST_SCREEN_FONTS = [
  /^assets\/bricolage-grotesque-latin-wght-normal-[\w-]+\.woff2$/,
  /^assets\/jetbrains-mono-latin-400-normal-[\w-]+\.woff2$/,
];

// The bundle runs as a classic deferred script: the engine's module loader costs the window
// several ms at start, and one self-contained file needs none of it.
function classicEntryScript(): Plugin {
  return {
    name: 'quillet-classic-entry-script',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const tag = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        if (!tag.test(html)) throw new Error("index.html lacks the bundle's script element");
        return html.replace(tag, '<script defer src="$1"></script>');
      },
    },
  };
}

function preloadFirstScreenFonts(): Plugin {
  return {
    name: 'quillet-preload-first-screen-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const files = Object.keys(context.bundle ?? {});
        return FIRST_SCREEN_FONTS.map((pattern) => {
          const file = files.find((name) => pattern.test(name));
          if (file === undefined) throw new Error(`no built font matches ${pattern}`);
          return {
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: true },
            injectTo: 'head',
          };
        });
      },
    },
  };
}

export default defineConfig({
  plugins: [classicEntryScript(), preloadFirstScreenFonts()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One entry, no dynamic imports: one script and one stylesheet for the shells to embed.
    modulePreload: { polyfill: false },
    // terser's second pass packs the bundle a few per cent tighter than the default minifier,
    // and the script's size is on a budget (scripts/check-bundle-size.mjs).
    minify: 'terser',
    terserOptions: { compress: { passes: 2 } },
    rollupOptions: { output: { format: 'iife' } },
    // A classic bundle would otherwise carry its styles inside; they stay one linked file.
    cssCodeSplit: false,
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
