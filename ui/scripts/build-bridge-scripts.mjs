// Builds the window's two bridge scripts (src/bridge/*-entry.ts) into OUT_DIR as plain
// self-contained classic scripts, invoke-script.js and relay-script.js, for the desktop build
// to embed (and hash, for the page's policy) byte for byte.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const [outDir] = process.argv.slice(2);
if (outDir === undefined) {
  console.error('usage: node scripts/build-bridge-scripts.mjs OUT_DIR');
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

for (const name of ['invoke', 'relay']) {
  await build({
    configFile: false,
    root,
    logLevel: 'warn',
    publicDir: false,
    build: {
      outDir: path.resolve(outDir),
      emptyOutDir: false,
      target: 'es2022',
      minify: false,
      reportCompressedSize: false,
      lib: { entry: path.join(root, 'src', 'bridge', `${name}-entry.ts`), formats: ['iife'], name: name },
      rollupOptions: { output: { entryFileNames: `${name}-script.js` } },
    },
  });
}
