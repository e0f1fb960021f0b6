import type { Tenant } from '../types';

export interface TenantAdmin {
  id: string;
  email: string;
  hasKeys: boolean;
}

export interface TenantsViewProps {
  tenants: Tenant[];
  admins: TenantAdmin[];
  activeTenant: string | null;
  canCreate: boolean;
  onSwitch: (id: string) => Promise<void>;
  refresh: () => void;
}

export function TenantsView(_props: TenantsViewProps) {
  return (
    <section class="pane">
      <h2>Tenants</h2>
    </section>
  );
}
