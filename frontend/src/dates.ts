// Server dates: a date-time without a zone is a Europe/Paris wall-clock time.

const SERVER_ZONE = 'Europe/Paris';
const WALL = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/;

const formatters = new Map<string, Intl.DateTimeFormat>();

function zoneFormatter(zone: string): Intl.DateTimeFormat {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    formatters.set(zone, f);
  }
  return f;
}

/** The zone's offset from UTC at an instant, in milliseconds. */
export function zoneOffset(zone: string, instant: number): number {
  const parts: Record<string, number> = {};
  for (const p of zoneFormatter(zone).formatToParts(new Date(instant))) {
    if (p.type !== 'literal') parts[p.type] = Number(p.value);
  }
  const asUtc = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute, parts.second);
  return asUtc - Math.floor(instant / 1000) * 1000;
}

/** Wall-clock fields of a zone to an instant; a time in the spring gap moves one hour later. */
export function wallToInstant(zone: string, y: number, mo: number, d: number, h: number, mi: number, s = 0): number {
  const n = Date.UTC(y, mo - 1, d, h, mi, s);
  const guess = n - zoneOffset(zone, n);
  return n - zoneOffset(zone, guess);
}

/** The instant of a server date text, or null when empty or unreadable. */
export function parseServerDate(text: string | null | undefined): Date | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const m = WALL.exec(text.trim());
  if (m) {
    const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
    return new Date(wallToInstant(SERVER_ZONE, y, mo, d, h, mi, s));
  }
  const t = Date.parse(text);
  return Number.isFinite(t) ? new Date(t) : null;
}

/** a minus b in milliseconds; an unreadable date counts as the epoch. */
export function compareServerDates(a: string | null | undefined, b: string | null | undefined): number {
  return (parseServerDate(a)?.getTime() ?? 0) - (parseServerDate(b)?.getTime() ?? 0);
}

let shownZone: string | null = null;

/** The zone in which dates are shown: the name when the date formatter accepts it, else none. */
export function setDisplayZone(zone: string | null | undefined): void {
  shownZone = null;
  if (!zone) return;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    shownZone = zone;
  } catch {
    // an unusable name leaves the system's zone in force
  }
}

/** The display zone, else the system's own zone. */
export function displayZone(): string {
  return shownZone ?? Intl.DateTimeFormat().resolvedOptions().timeZone;
}
