// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { Table, type Column } from './table';
import { forgetSorts } from './sort';

afterEach(() => {
  cleanup();
  forgetSorts();
});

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
    // A column without a header is named by text only screen readers get.
    const hidden = (h: Element) => h.querySelector('.sr-only')?.textContent ?? null;
    expect(heads.map((h) => [h.textContent, h.className, hidden(h)])).toEqual([
      ['Name', '', null],
      ['Count', 'col-90', null],
      ['Actions', 'col-120', 'Actions'],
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

describe('Table sorting', () => {
  const sortable: Column<Row>[] = [
    { header: 'Name', cell: (r) => r.name, sortBy: (r) => r.name },
    { header: 'Count', width: 90, cell: (r) => r.count, sortBy: (r) => r.count },
    { label: 'Actions', cell: () => null },
  ];
  // The server's order: neither by name nor by count.
  const rows: Row[] = [
    { id: 'b', name: 'beta', count: 1 },
    { id: 'c', name: 'Gamma', count: 2 },
    { id: 'a', name: 'alpha', count: 1 },
  ];
  const order = (c: Element) => Array.from(c.querySelectorAll('tbody tr')).map((tr) => tr.getAttribute('data-id'));
  const sorts = (c: Element) => Array.from(c.querySelectorAll('th')).map((th) => th.getAttribute('aria-sort'));
  const draw = () =>
    render(
      <Table
        columns={sortable}
        rows={rows}
        rowKey={(r) => r.id}
        rowAttributes={(r) => ({ 'data-id': r.id })}
        sortName="things"
      />,
    );

  it('cycles a header through ascending, descending and the server order', () => {
    const { container, getByRole } = draw();
    expect(sorts(container)).toEqual(['none', 'none', null]);
    expect(container.querySelectorAll('th button')).toHaveLength(2);
    const name = getByRole('button', { name: 'Name' });
    const steps: [string[], (string | null)[]][] = [
      [
        ['a', 'b', 'c'],
        ['ascending', 'none', null],
      ],
      [
        ['c', 'b', 'a'],
        ['descending', 'none', null],
      ],
      [
        ['b', 'c', 'a'],
        ['none', 'none', null],
      ],
    ];
    for (const [expected, marks] of steps) {
      fireEvent.click(name);
      expect(order(container)).toEqual(expected);
      expect(sorts(container)).toEqual(marks);
    }
  });

  it('keeps ties in the server order in both directions and moves to another column afresh', () => {
    const { container, getByRole } = draw();
    fireEvent.click(getByRole('button', { name: 'Name' }));
    fireEvent.click(getByRole('button', { name: 'Count' }));
    expect(order(container)).toEqual(['b', 'a', 'c']);
    expect(sorts(container)).toEqual(['none', 'ascending', null]);
    fireEvent.click(getByRole('button', { name: 'Count' }));
    expect(order(container)).toEqual(['c', 'b', 'a']);
  });

  it('remembers the choice per table name when the table is drawn again', () => {
    const first = draw();
    fireEvent.click(first.getByRole('button', { name: 'Count' }));
    fireEvent.click(first.getByRole('button', { name: 'Count' }));
    act(() => first.unmount());
    const again = draw();
    expect(order(again.container)).toEqual(['c', 'b', 'a']);
    expect(sorts(again.container)).toEqual(['none', 'descending', null]);
    act(() => again.unmount());
    const other = render(<Table columns={sortable} rows={rows} rowKey={(r) => r.id} sortName="others" />);
    expect(sorts(other.container)).toEqual(['none', 'none', null]);
  });

  it('leaves headers plain and rows as given without a sort', () => {
    const { container } = render(
      <Table columns={sortable} rows={rows} rowKey={(r) => r.id} rowAttributes={(r) => ({ 'data-id': r.id })} />,
    );
    expect(container.querySelectorAll('th button')).toHaveLength(0);
    expect(sorts(container)).toEqual([null, null, null]);
    expect(order(container)).toEqual(['b', 'c', 'a']);
  });

  it('draws rows a caller sorted as they come and sends header presses to the caller', () => {
    const pressed: string[] = [];
    const { container, getByRole } = render(
      <Table
        columns={sortable}
        rows={rows}
        rowKey={(r) => r.id}
        rowAttributes={(r) => ({ 'data-id': r.id })}
        sort={{ state: { column: 'Count', direction: 'descending' }, toggle: (c) => pressed.push(c), rows: [] }}
      />,
    );
    expect(order(container)).toEqual(['b', 'c', 'a']);
    expect(sorts(container)).toEqual(['none', 'descending', null]);
    fireEvent.click(getByRole('button', { name: 'Name' }));
    expect(pressed).toEqual(['Name']);
  });
});
