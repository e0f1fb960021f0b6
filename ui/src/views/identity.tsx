
export function IdentityView(_props: { activeTenant: string | null }) {
  return (
    <section class="pane">
      <h2>Identity</h2>
    </section>
  );
}
