// The lists a plan is read from, fetched afresh for each opening and once more before the run.
import { AdminApi } from '../../../api';
import type { Device } from '../../../types';
import { runBounded } from '../bulk';
import type { Lists } from './plan';

export async function freshLists(ids: readonly string[]): Promise<Lists> {
  const [users, folders, keyed, groups] = await Promise.all([
    AdminApi.listUsers(),
    AdminApi.listSharedFolders(),
    AdminApi.keyedFolders(),
    AdminApi.listGroups(),
  ]);
  const devices = new Map<string, Device[]>();
  const listed = new Set((Array.isArray(users) ? users : []).map((u) => u.id));
  const asked = ids.filter((id) => listed.has(id));
  const answers = await runBounded(asked, 4, (id) => AdminApi.listUserDevices(id));
  for (const [i, a] of answers.entries()) {
    if (!a.ok) throw new Error(a.error);
    devices.set(asked[i], Array.isArray(a.value) ? a.value : []);
  }
  return {
    users: Array.isArray(users) ? users : [],
    folders: Array.isArray(folders) ? folders : [],
    keyed: Array.isArray(keyed) ? keyed : [],
    groups: Array.isArray(groups) ? groups : [],
    devices,
  };
}
