// The roles a shared folder member can hold, with what each may do.

export const FOLDER_ROLES = [
  { role: 'read', tip: 'Can view and copy items. Cannot add, edit, or delete.' },
  { role: 'write', tip: 'Can view and change items in this folder.' },
  { role: 'manager', tip: 'Full access to items; intended for folder owners.' },
] as const;

export function folderRoleTip(role: string): string {
  return FOLDER_ROLES.find((r) => r.role === role)?.tip ?? '';
}
