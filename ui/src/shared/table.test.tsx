// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/preact';
import { Table, type Column } from './table';

afterEach(cleanup);

interface Row {
  id: string;
  name: string;
  count: number;
}

const columns: Column<Row>[] = [
  { header: 'Name', cellClass: 'wrap', cell: (r) => r.name },
  { header: 'Count', width: 90, cellClass: 'num', cell: (r) => r.count },
  { label: 'Actions', width: 120, cell: (r) => <button>{`Open ${r.name}`}</button> },
];

describe('Table', () => {
  it('draws the headers with their width classes and each row from the column definitions', () => {
    const { container } = render(
      <Table
        class="permissions"
        columns={columns}
        rows={[
          { id: 'b', name: 'Beta', count: 2 },
          { id: 'a', name: 'Alpha', count: 0 },
        ]}
        rowKey={(r) => r.id}
        rowAttributes={(r) => ({ class: r.count === 0 ? 'row-inactive' : undefined, 'data-thing': r.id })}
      />,
    );
    const table = container.querySelector('table')!;
    expect(table.className).toBe('table permissions');
    const heads = Array.from(table.querySelectorAll('th'));
    expect(heads.map((h) => [h.textContent, h.className, h.getAttribute('aria-label')])).toEqual([
      ['Name', '', null],
      ['Count', 'col-90', null],
      ['', 'col-120', 'Actions'],
    ]);
    expect(heads.every((h) => !h.hasAttribute('style'))).toBe(true);
    const rows = Array.from(table.querySelectorAll('tbody tr'));
    expect(rows.map((r) => [r.getAttribute('data-thing'), r.className])).toEqual([
      ['b', ''],
      ['a', 'row-inactive'],
    ]);
    expect(Array.from(rows[0].querySelectorAll('td')).map((td) => [td.className, td.textContent])).toEqual([
      ['wrap', 'Beta'],
      ['num', '2'],
      ['', 'Open Beta'],
    ]);
  });

  it('has a bare table class without extras and an empty body without rows', () => {
    const { container } = render(<Table columns={columns} rows={[]} rowKey={(r) => r.id} />);
    expect(container.querySelector('table')!.className).toBe('table');
    expect(container.querySelectorAll('tbody tr')).toHaveLength(0);
  });
});
