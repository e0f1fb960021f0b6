// Server times are shown as sent, in UTC, without a time-zone conversion.

/** "2026-03-01T09:30:00Z" → "2026-03-01 09:30:00" */
export function formatTime(iso: string): string {
  return iso.replace('T', ' ').replace('Z', '');
}

/** Like formatTime, and without fractional seconds: "2026-03-01T09:30:00.123Z" → "2026-03-01 09:30:00" */
export function formatAuditTime(iso: string): string {
  return formatTime(iso).replace(/(\d{2}:\d{2}:\d{2})\.\d+/, '$1');
}
