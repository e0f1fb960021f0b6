/** The text shown for a failed command: the back end's message as it came. */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
