// The console's tables: columns are declared once (header, width, cell) and rows drawn from them.
import type { ComponentChildren } from 'preact';

/** Fixed column widths in pixels; each has its `col-<width>` rule in the stylesheet. */
export type ColumnWidth = 90 | 100 | 110 | 120 | 130 | 140 | 170 | 172 | 190 | 200 | 240 | 260 | 300 | 360 | 380;

export interface Column<T> {
  /** The header's text; a column without one (a row's buttons) is named by `label` instead. */
  header?: ComponentChildren;
  label?: string;
  /** Without a width the column takes what the others leave. */
  width?: ColumnWidth;
  /** Class of the column's cells: wrap, num, mono, right… */
  cellClass?: string;
  cell: (row: T) => ComponentChildren;
}

/** A row's own attributes: a class and data-* marks that tests and styles look for. */
export type RowAttributes = { class?: string } & { [mark: `data-${string}`]: string | undefined };

export interface TableProps<T> {
  columns: Column<T>[];
  rows: readonly T[];
  rowKey: (row: T) => string;
  rowAttributes?: (row: T) => RowAttributes;
  /** Classes added to `table`. */
  class?: string;
}

export function Table<T>({ columns, rows, rowKey, rowAttributes, class: extra }: TableProps<T>) {
  return (
    <table class={extra ? `table ${extra}` : 'table'}>
      <thead>
        <tr>
          {columns.map((c, i) => (
            <th key={i} class={c.width ? `col-${c.width}` : undefined} aria-label={c.label}>
              {c.header}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={rowKey(row)} {...rowAttributes?.(row)}>
            {columns.map((c, i) => (
              <td key={i} class={c.cellClass}>
                {c.cell(row)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
