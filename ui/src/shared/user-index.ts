// The accounts of a list by id, built once per list: joining folder members or a setting's user
// id with a hundred thousand accounts is then a lookup each, not a pass over the accounts.
import type { User } from '../types';

const built = new WeakMap<readonly User[], ReadonlyMap<string, User>>();

/** The users by id; the later of two entries with one id wins, as in `new Map(...)`. */
export function usersById(users: readonly User[]): ReadonlyMap<string, User> {
  let byId = built.get(users);
  if (!byId) {
    const map = new Map<string, User>();
    for (const u of users) map.set(u.id, u);
    byId = map;
    built.set(users, byId);
  }
  return byId;
}
