import { defineConfig } from '@playwright/test';
import base from '../playwright.config';

// The scale benchmark: run on demand by `make bench`, never by `make test`.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: /.*\.bench\.ts$/,
  outputDir: '../test-results/bench',
  timeout: 600_000,
  reporter: [['list']],
});
