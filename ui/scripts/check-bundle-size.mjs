// Checks the built front end: one script bundle within its Brotli budget, one stylesheet,
// and a page that the content security policy accepts (no inline script, no style attribute).
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { brotliCompressSync, constants } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const BUDGET = 60474;
const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const failures = [];

if (!existsSync(path.join(dist, 'index.html'))) {
  console.error(`bundle check: ${dist}/index.html is missing; run "npm run build" first`);
  process.exit(1);
}
const assets = readdirSync(path.join(dist, 'assets'));
const scripts = assets.filter((f) => f.endsWith('.js'));
const sheets = assets.filter((f) => f.endsWith('.css'));
if (scripts.length !== 1) failures.push(`expected one script bundle, found ${scripts.length}: ${scripts.join(', ')}`);
if (sheets.length !== 1) failures.push(`expected one stylesheet, found ${sheets.length}: ${sheets.join(', ')}`);

let total = 0;
for (const name of scripts) {
  const raw = readFileSync(path.join(dist, 'assets', name));
  const size = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  }).length;
  console.log(`bundle check: ${name} is ${raw.length} bytes, ${size} bytes Brotli`);
  total += size;
}
console.log(`bundle check: scripts total ${total} bytes Brotli (budget ${BUDGET})`);
if (total > BUDGET) failures.push(`the scripts are ${total} bytes after Brotli, over the budget of ${BUDGET}`);

// The policy allows data: only for images: a font inlined into the stylesheet would be refused.
for (const name of sheets) {
  if (readFileSync(path.join(dist, 'assets', name), 'utf8').includes('data:font'))
    failures.push(`${name} carries a font as data:, which the page policy refuses`);
}

const page = readFileSync(path.join(dist, 'index.html'), 'utf8');
if (!page.includes('<title>Quillet Admin</title>')) failures.push('index.html lacks its title');
if (!/<style nonce="__QUILLET_NONCE__">html,body\{background:#0d0f14\}<\/style>/.test(page))
  failures.push('index.html lacks the nonce-carrying background style');
if (/\sstyle\s*=/i.test(page)) failures.push('index.html has a style attribute');
if (/<script(?![^>]*\ssrc=)[^>]*>/i.test(page)) failures.push('index.html has an inline script');

if (failures.length > 0) {
  for (const f of failures) console.error(`bundle check: ${f}`);
  process.exit(1);
}
console.log('bundle check: passed');
