
export function PoliciesView(_props: { activeTenant: string | null }) {
  return (
    <section class="pane">
      <h2>Policies</h2>
    </section>
  );
}
