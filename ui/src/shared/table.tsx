// The console's tables: columns are declared once (header, width, cell, sort) and rows drawn from them.
import type { ComponentChildren } from 'preact';
import { ariaSort, useTableSort, type Sortable, type SortValue, type TableSort } from './sort';

/** Fixed column widths in pixels; each has its `col-<width>` rule in the stylesheet. */
export type ColumnWidth = 90 | 100 | 110 | 120 | 130 | 140 | 170 | 172 | 190 | 200 | 240 | 260 | 300 | 360 | 380;

export interface Column<T> {
  /** The header's text; `label` names a column that shows none (a row's buttons, check boxes) to screen readers. */
  header?: ComponentChildren;
  label?: string;
  /** Without a width the column takes what the others leave. */
  width?: ColumnWidth;
  /** Class of the column's cells: wrap, num, mono, right… */
  cellClass?: string;
  cell: (row: T) => ComponentChildren;
  /** The value the column sorts by; a column without one cannot be sorted. */
  sortBy?: (row: T) => SortValue;
  /** Names the column in the remembered sort; the header's text when it is text. */
  id?: string;
}

export function columnId<T>(c: Column<T>): string {
  return c.id ?? (typeof c.header === 'string' ? c.header : (c.label ?? ''));
}

/** The sortable columns, for `useTableSort`. */
export function sortables<T>(columns: Column<T>[]): Sortable<T>[] {
  const out: Sortable<T>[] = [];
  for (const c of columns) if (c.sortBy) out.push({ id: columnId(c), value: c.sortBy });
  return out;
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
  /** Sorts the rows itself, keeping the choice under this name for the session. */
  sortName?: string;
  /** A sort done by the caller (before paging): the rows come already ordered. */
  sort?: TableSort<T>;
}

export function Table<T>({ columns, rows, rowKey, rowAttributes, class: extra, sortName, sort }: TableProps<T>) {
  const own = useTableSort(sort ? undefined : sortName, sortables(columns), rows);
  const active = sort ?? (sortName ? own : undefined);
  const shown = sort ? rows : own.rows;
  return (
    <table class={extra ? `table ${extra}` : 'table'}>
      <thead>
        <tr>
          {columns.map((c, i) => {
            const width = c.width ? `col-${c.width}` : undefined;
            if (!active || !c.sortBy)
              return (
                <th key={i} class={width}>
                  {c.header}
                  {c.label !== undefined && <span class="sr-only">{c.label}</span>}
                </th>
              );
            const id = columnId(c);
            const state = ariaSort(active.state, id);
            return (
              <th key={i} class={width} aria-sort={state}>
                <button type="button" class="th-sort" aria-label={c.label} onClick={() => active.toggle(id)}>
                  {c.header}
                  <span class={`sort-mark ${state}`} aria-hidden="true" />
                </button>
              </th>
            );
          })}
        </tr>
      </thead>
      <tbody>
        {shown.map((row) => (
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
