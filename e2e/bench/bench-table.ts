// One row of the summary table `make bench` prints at the end (see bench/bench_table.py): the
// file QUILLET_BENCH_TABLE names gets one tab-separated row per figure. Without the variable
// (a benchmark run by hand) nothing is written.
import { appendFileSync } from 'node:fs';

export interface Figure {
  figure: string;
  measured: string;
  anchor?: string;
  ratio?: number;
  goal?: string;
  met?: boolean;
}

const clean = (text: string) => text.replace(/\s+/g, ' ').trim();

export function record(row: Figure): void {
  const path = process.env.QUILLET_BENCH_TABLE;
  if (!path) return;
  const verdict = row.met === undefined ? '' : row.met ? 'met' : 'missed';
  const cells = [
    clean(row.figure),
    clean(row.measured),
    clean(row.anchor ?? ''),
    row.ratio === undefined ? '' : row.ratio.toFixed(2),
    clean(row.goal ?? ''),
    verdict,
  ];
  appendFileSync(path, `${cells.join('\t')}\n`);
}
