// The roles a shared folder member can hold, with what each may do.

export const FOLDER_ROLES = [
  { role: 'read', tip: 'Can view and copy items. Cannot add, edit, or delete.' },
  { role: 'write', tip: 'Can view and change items in this folder.' },
  { role: 'manager', tip: 'Full access to items; intended for folder owners.' },
] as const;

export function folderRoleTip(role: string): string {
  return FOLDER_ROLES.find((r) => r.role === role)?.tip ?? '';
}

/** A role's place from least to most access, to sort members by; an unknown role comes last. */
export function folderRoleRank(role: string): number {
  const i = FOLDER_ROLES.findIndex((r) => r.role === role);
  return i < 0 ? FOLDER_ROLES.length : i;
}
