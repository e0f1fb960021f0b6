// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, notes, setUpViewTests } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { AuditView } from './audit-view';
import { requestIntent } from '../../shared/intents';
import { forgetHost } from '../../shared/save-file';

setUpViewTests();

const page = (n: number, from: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `e${from + i}`,
    createdAt: new Date(Date.UTC(2026, 0, 1) - (from + i) * 1000).toISOString(),
    actorEmail: 'ana@x.test',
    action: 'user.login',
    targetName: i === 0 ? '=1+1' : 'Payroll',
    detail: '',
    ip: '10.0.0.1',
  }));

describe('Export activity', () => {
  let saved: { name: string; blob: Blob }[];
  beforeEach(() => {
    saved = [];
    forgetHost();
    delete window.__quillet;
    let nextUrl = 0;
    const blobs = new Map<string, Blob>();
    URL.createObjectURL = vi.fn((b: Blob) => {
      const url = `blob:test/${++nextUrl}`;
      blobs.set(url, b);
      return url;
    }) as typeof URL.createObjectURL;
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ name: this.download, blob: blobs.get(this.href)! });
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete window.__quillet;
  });

  it('opens from the palette request and downloads every page of the filter as JSON Lines', async () => {
    const first = page(100, 0);
    const second = page(100, 100);
    const third = page(7, 200);
    api.listAudit
      .mockResolvedValueOnce(page(3, 0)) // the view's own first page
      .mockResolvedValueOnce(first)
      .mockResolvedValueOnce(second)
      .mockResolvedValueOnce(third);
    render(<AuditView activeTenant="root" />);
    await screen.findByText('3 shown');
    act(() => requestIntent({ kind: 'export-activity' }));
    const dialog = await screen.findByRole('dialog', { name: 'Export activity' });
    expect(dialog.textContent).toContain('Every event of this organisation');
    fireEvent.click(screen.getByLabelText(/^JSON Lines \(/));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(api.listAudit.mock.calls.slice(1).map((c) => c[0])).toEqual([
      '?limit=100',
      `?before=${encodeURIComponent(first[99].createdAt)}&limit=100`,
      `?before=${encodeURIComponent(second[99].createdAt)}&limit=100`,
    ]);
    expect(saved[0].name).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.jsonl$/);
    const lines = (await saved[0].blob.text()).split('\n');
    expect(lines).toHaveLength(208);
    expect(lines.slice(0, 207).map((l) => JSON.parse(l) as unknown)).toEqual([...first, ...second, ...third]);
    expect(notes).toEqual([[`Downloaded ${saved[0].name} (207 events)`, 'info']]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows progress and stops reading on Cancel', async () => {
    let release: (v: unknown) => void = () => {};
    api.listAudit
      .mockResolvedValueOnce([])
      .mockResolvedValueOnce([])
      .mockResolvedValueOnce(page(100, 0))
      .mockImplementationOnce(() => new Promise((r) => (release = r)));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('No activity recorded yet.');
    fireEvent.change(screen.getByLabelText('Event type'), { target: { value: 'secret.copy' } });
    await waitFor(() => expect(api.listAudit).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    expect(screen.getByRole('dialog').textContent).toContain('Every “Password copied” event');
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await screen.findByText('100 events read…');
    expect(screen.getByLabelText('Export progress')).toBeTruthy();
    expect(api.listAudit).toHaveBeenLastCalledWith(
      expect.stringMatching(/^\?action=secret\.copy&before=.*&limit=100$/),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    release(page(100, 100));
    await new Promise((r) => setTimeout(r, 20));
    expect(api.listAudit).toHaveBeenCalledTimes(4); // the view's two first pages, two export pages
    expect(saved).toHaveLength(0);
    expect(notes).toEqual([]);
  });

  it('saves through the window when it can, quietly on cancel, with the error on failure', async () => {
    const invoke = vi.fn((name: string, _args: Record<string, unknown>): Promise<unknown> => {
      if (name === 'host_capabilities') return Promise.resolve({ saveFile: true });
      return Promise.resolve({ saved: true, name: 'picked.csv' });
    });
    window.__quillet = { invoke };
    api.listAudit.mockResolvedValue(page(2, 0));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('2 shown');
    const exportCsv = async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
      fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    };

    await exportCsv();
    await waitFor(() => expect(notes).toEqual([['Exported 2 events to picked.csv', 'info']]));
    const [name, args] = invoke.mock.calls[1];
    expect(name).toBe('host_save_file');
    expect(args.suggestedName).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.csv$/);
    expect(String(args.text).split('\r\n')).toEqual([
      '"id","createdAt","actorEmail","action","targetName","detail","ip"',
      `"e0","2026-01-01T00:00:00.000Z","ana@x.test","user.login","'=1+1","","10.0.0.1"`,
      `"e1","2025-12-31T23:59:59.000Z","ana@x.test","user.login","Payroll","","10.0.0.1"`,
      '',
    ]);
    expect(saved).toHaveLength(0);

    invoke.mockImplementation((n: string) =>
      Promise.resolve(n === 'host_capabilities' ? { saveFile: true } : { saved: false }),
    );
    await exportCsv();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(notes).toHaveLength(1);

    invoke.mockImplementation((n: string) =>
      n === 'host_capabilities'
        ? Promise.resolve({ saveFile: true })
        : Promise.reject(new Error('cannot save picked.csv: Permission denied')),
    );
    await exportCsv();
    expect((await screen.findByRole('alert')).textContent).toBe('cannot save picked.csv: Permission denied');
    expect(screen.getByRole('button', { name: 'Export' })).toBeTruthy();
    expect(invoke.mock.calls.filter((c) => c[0] === 'host_capabilities')).toHaveLength(1);
    expect(saved).toHaveLength(0);
  });

  const continuity = (status: string, extra: Record<string, unknown> = {}) => ({
    status,
    message: `continuity ${status}`,
    since: null,
    missing: [],
    changed: [],
    inserted: [],
    ...extra,
  });

  it('hands the events to the back end for a chained file, records a full export once saved', async () => {
    const events = page(3, 0);
    api.listAudit.mockResolvedValueOnce(events).mockResolvedValueOnce(events);
    api.sealAuditExport.mockResolvedValue({ text: 'chained\n', count: 3, head: 'h1', continuity: continuity('first') });
    render(<AuditView activeTenant="root" organisationName="Acme" />);
    await screen.findByText('3 shown');
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    fireEvent.click(screen.getByLabelText(/^JSON Lines with integrity chain/));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(api.sealAuditExport).toHaveBeenCalledWith(events, '', null, null, 'Acme', null);
    expect(saved[0].name).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.chained\.jsonl$/);
    expect(await saved[0].blob.text()).toBe('chained\n');
    await waitFor(() => expect(api.commitAuditCheckpoint).toHaveBeenCalledWith('h1'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('lists what the server changed, records it only once accepted, and keeps the dialog open', async () => {
    api.listAudit.mockResolvedValue(page(2, 0));
    api.sealAuditExport.mockResolvedValueOnce({
      text: 'x\n',
      count: 2,
      head: 'h2',
      continuity: continuity('differs', {
        message: "the server's log differs from the export of 2026-12-15 10:00:00 UTC: 1 event missing, 1 changed",
        missing: [{ id: 'e7', createdAt: '2026-01-01T00:00:07Z' }],
        changed: [{ id: 'e1', createdAt: '2025-12-31T23:59:59.000Z' }],
      }),
    });
    render(<AuditView activeTenant="root" />);
    await screen.findByText('2 shown');
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    fireEvent.click(screen.getByLabelText(/^JSON Lines with integrity chain/));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    const report = await screen.findByTestId('continuity-report');
    expect(screen.getByRole('alert').textContent).toBe(
      "the server's log differs from the export of 2026-12-15 10:00:00 UTC: 1 event missing, 1 changed",
    );
    expect([...report.querySelectorAll('section')].map((s) => s.textContent)).toEqual([
      'Missing from the server (1)2026-01-01T00:00:07Z · e7',
      'Changed on the server (1)2025-12-31T23:59:59.000Z · e1',
    ]);
    // Saved but not accepted: the record stays, so the next export reports the same again.
    expect(api.commitAuditCheckpoint).not.toHaveBeenCalled();
    const again = screen.getByRole('button', { name: 'Export again' }) as HTMLButtonElement;
    expect(again.disabled).toBe(true);
    api.sealAuditExport.mockResolvedValueOnce({
      text: 'y\n',
      count: 2,
      head: 'h4',
      continuity: continuity('differs', { message: 'differs; accepted as the new baseline', accepted: true }),
    });
    fireEvent.click(screen.getByLabelText('accept these differences as the new baseline'));
    fireEvent.click(again);
    await waitFor(() => expect(api.commitAuditCheckpoint).toHaveBeenCalledWith('h4'));
    expect(api.sealAuditExport).toHaveBeenLastCalledWith(page(2, 0), '', null, null, null, true);
    expect(screen.getByRole('alert').textContent).toBe('differs; accepted as the new baseline');
    expect(screen.queryByLabelText('accept these differences as the new baseline')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says so when no earlier export of this organisation is known although others are', async () => {
    api.listAudit.mockResolvedValue(page(1, 0));
    const message =
      'no earlier export of this organisation on this machine, although 1 other organisation of this server has one';
    api.sealAuditExport.mockResolvedValue({
      text: 'x\n',
      count: 1,
      head: 'h5',
      continuity: continuity('unmatched', { message }),
    });
    render(<AuditView activeTenant="root" organisationName="Acme Holdings" />);
    await screen.findByText('1 shown');
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    fireEvent.click(screen.getByLabelText(/^JSON Lines with integrity chain/));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await screen.findByTestId('continuity-report');
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(api.commitAuditCheckpoint).toHaveBeenCalledWith('h5');
    expect(screen.queryByRole('button', { name: 'Export again' })).toBeNull();
  });

  it('does not record a filtered or an unsaved chained export, and shows a refusal', async () => {
    const invoke = vi.fn((name: string): Promise<unknown> =>
      Promise.resolve(name === 'host_capabilities' ? { saveFile: true } : { saved: false }),
    );
    window.__quillet = { invoke };
    api.listAudit.mockResolvedValue(page(1, 0));
    api.sealAuditExport.mockResolvedValue({ text: 'x\n', count: 1, head: 'h3', continuity: continuity('first') });
    render(<AuditView activeTenant="root" />);
    await screen.findByText('1 shown');
    const exportChained = () => {
      fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
      fireEvent.click(screen.getByLabelText(/^JSON Lines with integrity chain/));
      fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    };
    exportChained(); // the save dialog is cancelled
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    invoke.mockImplementation((name: string) =>
      Promise.resolve(name === 'host_capabilities' ? { saveFile: true } : { saved: true, name: 'a.jsonl' }),
    );
    fireEvent.change(screen.getByLabelText('Event type'), { target: { value: 'secret.copy' } });
    await waitFor(() => expect(api.listAudit).toHaveBeenCalledTimes(3));
    exportChained(); // saved, but filtered
    await waitFor(() => expect(notes).toEqual([['Exported 1 event to a.jsonl', 'info']]));
    expect(api.sealAuditExport).toHaveBeenLastCalledWith(page(1, 0), 'secret.copy', null, null, null, null);
    expect(api.commitAuditCheckpoint).not.toHaveBeenCalled();

    api.sealAuditExport.mockRejectedValue(new Error('invalid input: event e0: the number 0.5 has no canonical form'));
    exportChained();
    expect((await screen.findByRole('alert')).textContent).toBe(
      'invalid input: event e0: the number 0.5 has no canonical form',
    );
  });

  it('downloads when the window has no save call', async () => {
    window.__quillet = { invoke: vi.fn(() => Promise.reject(new Error('Command host_capabilities not found'))) };
    api.listAudit.mockResolvedValue(page(1, 0));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('1 shown');
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].name).toMatch(/\.csv$/);
    expect(saved[0].blob.type).toBe('text/csv;charset=utf-8');
  });
});
