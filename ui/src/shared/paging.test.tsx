// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { PagedFilter, Pager, forgetPageSizes, pageOf, pagerRange } from './paging';
import { SearchBox } from './searchbox';
import { searchKeys } from './search-keys';

afterEach(cleanup);

const items = Array.from({ length: 25 }, (_, i) => `item-${String(i + 1).padStart(2, '0')}`);
const same = (s: string) => s;

describe('pageOf', () => {
  it.each([
    // query, kept page, rows' first..last, matches, pages, shown page
    ['', 0, 'item-01', 'item-10', 25, 3, 0],
    ['', 2, 'item-21', 'item-25', 25, 3, 2],
    ['', 9, 'item-21', 'item-25', 25, 3, 2], // a list shrunk under the kept page shows its last page
    ['  ITEM-1 ', 0, 'item-10', 'item-19', 10, 1, 0],
    ['item-2', 5, 'item-20', 'item-25', 6, 1, 0],
  ])('query %j page %i', (query, page, first, last, matches, pages, shown) => {
    const p = pageOf(items, same, query, page, 10);
    expect(p.rows[0]).toBe(first);
    expect(p.rows[p.rows.length - 1]).toBe(last);
    expect([p.matches, p.pages, p.page, p.total]).toEqual([matches, pages, shown, 25]);
  });

  it('gives one empty page when nothing matches', () => {
    const p = pageOf(items, same, 'zzz', 3, 10);
    expect(p).toMatchObject({ rows: [], matches: 0, pages: 1, page: 0, first: 0, total: 25 });
    expect(pagerRange(p)).toEqual({ first: 0, last: 0 });
  });

  it('gives the same pages from precomputed keys', () => {
    const keys = searchKeys(items, same);
    for (const query of ['', 'item', 'ITEM-1', '2', 'zzz', ' -0 ']) {
      for (const page of [-1, 0, 1, 2, 3, 9]) {
        for (const size of [1, 4, 10, 30]) {
          expect(pageOf(items, same, query, page, size, keys)).toEqual(pageOf(items, same, query, page, size));
        }
      }
    }
  });

  it('numbers the third page of 25 as 21 to 25', () => {
    expect(pagerRange(pageOf(items, same, '', 2, 10))).toEqual({ first: 21, last: 25 });
  });
});

function List({ list, pageSize }: { list: string[]; pageSize?: number }) {
  return (
    <PagedFilter items={list} text={same} pageSize={pageSize}>
      {(p) => (
        <div>
          <SearchBox value={p.query} onInput={p.setQuery} label="Search items" />
          <ul>
            {p.rows.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
          <Pager paging={p} noun="items" />
        </div>
      )}
    </PagedFilter>
  );
}

const pagerText = (container: Element) => container.querySelector('.pager-count')?.textContent ?? null;

describe('Pager', () => {
  it('is hidden for one page without a search', () => {
    const { container } = render(<List list={items.slice(0, 10)} />);
    expect(container.querySelector('.pager')).toBeNull();
  });

  it('pages forward to the last page and disables Next there', () => {
    const { container } = render(<List list={items} />);
    expect(pagerText(container)).toBe('1–10 of 25 items');
    const next = screen.getByRole('button', { name: 'Next →' });
    const prev = screen.getByRole('button', { name: '← Prev' });
    expect((prev as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(next);
    fireEvent.click(next);
    expect(pagerText(container)).toBe('21–25 of 25 items');
    expect(screen.getByText('3 / 3')).toBeTruthy();
    expect((next as HTMLButtonElement).disabled).toBe(true);
    expect((prev as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows matches with the whole count dimmed, and resets to the first page on a new query', () => {
    const { container } = render(<List list={items} />);
    fireEvent.click(screen.getByRole('button', { name: 'Next →' }));
    fireEvent.input(screen.getByLabelText('Search items'), { target: { value: 'zzz' } });
    expect(pagerText(container)).toBe('0–0 of 0 matching items (25 total)');
    expect(container.querySelector('.pager-total')?.textContent).toBe('(25 total)');
    fireEvent.input(screen.getByLabelText('Search items'), { target: { value: 'item-1' } });
    expect(pagerText(container)).toBe('1–10 of 10 matching items (25 total)');
    expect(screen.getByText('1 / 1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(pagerText(container)).toBe('1–10 of 25 items');
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
  });
});

describe('page size choice', () => {
  afterEach(forgetPageSizes);
  const list = Array.from({ length: 120 }, (_, i) => `row-${String(i + 1).padStart(3, '0')}`);
  const Listing = ({ name }: { name?: string }) => (
    <PagedFilter items={list} text={same} sizeName={name}>
      {(p) => (
        <>
          <ul>
            {p.rows.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
          <Pager paging={p} noun="rows" />
        </>
      )}
    </PagedFilter>
  );
  const rows = () => Array.from(document.querySelectorAll('li')).map((l) => l.textContent);
  const size = () => screen.getByLabelText('Rows per page') as HTMLSelectElement;

  it('offers 10, 25, 50 and 100, keeps the first row shown in sight, and is remembered per list', () => {
    render(<Listing name="users" />);
    expect(Array.from(size().options).map((o) => o.value)).toEqual(['10', '25', '50', '100']);
    fireEvent.click(screen.getByRole('button', { name: 'Next →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next →' }));
    expect(rows()[0]).toBe('row-031');
    fireEvent.change(size(), { target: { value: '25' } });
    expect(rows()).toHaveLength(25);
    expect(rows()[0]).toBe('row-026');
    expect(screen.getByText('26–50 of 120 rows')).toBeTruthy();
    cleanup();
    render(<Listing name="users" />);
    expect(size().value).toBe('25');
    expect(rows()).toHaveLength(25);
    cleanup();
    render(<Listing name="tenants" />);
    expect(size().value).toBe('10');
    expect(rows()).toHaveLength(10);
  });

  it('offers no choice to a list without a name, nor to a list that fits the smallest page', () => {
    render(<Listing />);
    expect(screen.queryByLabelText('Rows per page')).toBeNull();
    cleanup();
    render(
      <PagedFilter items={list.slice(0, 10)} text={same} sizeName="short">
        {(p) => <Pager paging={p} noun="rows" />}
      </PagedFilter>,
    );
    expect(screen.queryByLabelText('Rows per page')).toBeNull();
  });
});
