// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, notes, setUpViewTests } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { AuditView } from './audit-view';

setUpViewTests();

describe('AuditView', () => {
  const page = (n: number, from: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `e${from + i}`,
      createdAt: `2026-01-01T00:00:${String(59 - ((from + i) % 60)).padStart(2, '0')}.5Z`,
      actorEmail: i % 2 ? 'ana@x.test' : '',
      action: i % 3 ? 'user.login' : 'odd.key',
      targetName: '',
      detail: '',
      ip: '10.0.0.1',
    }));

  it('loads older pages with the last time until a short page', async () => {
    api.listAudit.mockResolvedValueOnce(page(100, 0)).mockResolvedValueOnce(page(3, 100));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('100 shown');
    expect(api.listAudit).toHaveBeenLastCalledWith('?limit=100');
    expect(screen.getAllByText('system').length).toBeGreaterThan(0);
    expect(screen.getAllByText('odd.key').length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', { name: 'Load older' }));
    await screen.findByText('103 shown');
    expect(api.listAudit).toHaveBeenLastCalledWith('?before=2026-01-01T00%3A00%3A20.5Z&limit=100');
    expect(screen.queryByRole('button', { name: 'Load older' })).toBeNull();

    fireEvent.input(screen.getByLabelText('Search events'), { target: { value: 'Sign-in' } });
    expect(screen.getByText('No loaded events match “Sign-in”.')).toBeTruthy();
    expect(screen.getByText('0 shown (of 103 loaded)')).toBeTruthy();
  });

  it('keeps the old events when a filtered first page fails', async () => {
    api.listAudit.mockResolvedValueOnce(page(2, 0)).mockRejectedValueOnce(new Error('server error: boom'));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('2 shown');
    fireEvent.change(screen.getByLabelText('Event type'), { target: { value: 'user.login' } });
    await waitFor(() => expect(notes).toContainEqual(['server error: boom', 'error']));
    expect(api.listAudit).toHaveBeenLastCalledWith('?action=user.login&limit=100');
    expect(screen.getByText('2 shown')).toBeTruthy();
  });
});
