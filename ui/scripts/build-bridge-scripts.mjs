// Builds each script the window runs in its page, src/bridge/{name}-entry.ts, into OUT_DIR as a
// plain self-contained classic script, {name}-script.js, for the desktop build to embed (and
// hash, for the page's policy) byte for byte: the two bridge scripts, the page notices and the
// benchmark window's start-up probe.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const [outDir] = process.argv.slice(2);
if (outDir === undefined) {
  console.error('usage: node scripts/build-bridge-scripts.mjs OUT_DIR');
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const bridgeDir = path.join(root, 'src', 'bridge');
const names = readdirSync(bridgeDir)
  .filter((file) => file.endsWith('-entry.ts'))
  .map((file) => file.slice(0, -'-entry.ts'.length));
// The global an IIFE would assign its exports to; the entries export nothing, so none is made.
const camelCase = (name) => name.replace(/-(\w)/g, (_, letter) => letter.toUpperCase());

for (const name of names) {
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
      lib: { entry: path.join(bridgeDir, `${name}-entry.ts`), formats: ['iife'], name: camelCase(name) },
      rollupOptions: { output: { entryFileNames: `${name}-script.js` } },
    },
  });
}
