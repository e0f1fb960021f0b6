
export function AuditView(_props: { activeTenant: string | null }) {
  return (
    <section class="pane">
      <h2>Activity log</h2>
    </section>
  );
}
