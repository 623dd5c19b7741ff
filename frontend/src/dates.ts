// Server dates: a date-time without a zone is a Europe/Paris wall-clock time.
import { localeTag } from './text';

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

// ---- showing dates ----


type DateValue = Date | number | string | null | undefined;

function instantOf(value: DateValue): Date | null {
  if (value instanceof Date) return Number.isFinite(value.getTime()) ? value : null;
  if (typeof value === 'number') return Number.isFinite(value) ? new Date(value) : null;
  return parseServerDate(value);
}

// Making a formatter costs far more than using one, and a grid page formats a date per row.
const shownFormatters = new Map<string, Intl.DateTimeFormat>();

function format(value: DateValue, options: Intl.DateTimeFormatOptions, fallback: string): string {
  const d = instantOf(value);
  if (!d) return fallback;
  const tag = localeTag();
  // Without a chosen zone, the system's: the formatter's own default.
  const key = `${tag}|${shownZone ?? ''}|${JSON.stringify(options)}`;
  let formatter = shownFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(tag, shownZone === null ? options : { timeZone: shownZone, ...options });
    shownFormatters.set(key, formatter);
  }
  return formatter.format(d);
}

export type DateStyle = 'short' | 'medium';

export function formatDateTime(value: DateValue, style: DateStyle = 'short', fallback = ''): string {
  return format(value, { dateStyle: style, timeStyle: 'short' }, fallback);
}

export function formatDate(value: DateValue, style: DateStyle = 'short', fallback = ''): string {
  return format(value, { dateStyle: style }, fallback);
}

export function formatDayMonth(value: DateValue, fallback = ''): string {
  return format(value, { day: 'numeric', month: 'short' }, fallback);
}

export function formatTime(value: DateValue, fallback = ''): string {
  return format(value, { hour: localeTag() === 'en-US' ? 'numeric' : '2-digit', minute: '2-digit' }, fallback);
}

/** The calendar day at the start of the text, shown as it is (no zone shift). */
export function formatCalendarDate(text: string | null | undefined, style: DateStyle = 'short', fallback = ''): string {
  const m = typeof text === 'string' ? /^(\d{4})-(\d{2})-(\d{2})/.exec(text) : null;
  if (!m) return fallback;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12));
  return new Intl.DateTimeFormat(localeTag(), { timeZone: 'UTC', dateStyle: style }).format(d);
}

function wallFields(zone: string, instant: number) {
  const d = new Date(instant + zoneOffset(zone, instant));
  const two = (n: number) => String(n).padStart(2, '0');
  return {
    day: `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`,
    time: `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`,
    seconds: two(d.getUTCSeconds()),
  };
}

/** The calendar day in Europe/Paris, YYYY-MM-DD. */
export function parisToday(now: Date | number = Date.now()): string {
  return wallFields(SERVER_ZONE, typeof now === 'number' ? now : now.getTime()).day;
}

const day10 = (s: string) => s.slice(0, 10);

export function isCurrent(from: string | null | undefined, until: string | null | undefined, today = parisToday()): boolean {
  if (!until) return false;
  return day10(until) >= day10(today) && (!from || day10(from) <= day10(today));
}

export function isNotPast(day: string, today = parisToday()): boolean {
  return day10(day) >= day10(today);
}

export function isWithinDays(day: string, count: number, today = parisToday()): boolean {
  const t = Date.parse(`${day10(today)}T00:00:00Z`);
  const end = new Date(t + count * 86_400_000).toISOString().slice(0, 10);
  return day10(day) >= day10(today) && day10(day) <= end;
}

/** YYYY-MM-DDTHH:MM in the display zone, for date-and-time inputs. */
export function toLocalInput(instant: Date | number): string {
  const f = wallFields(displayZone(), typeof instant === 'number' ? instant : instant.getTime());
  return `${f.day}T${f.time}`;
}

export function fromLocalInput(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
  return new Date(wallToInstant(displayZone(), y, mo, d, h, mi, s));
}

/** YYYY-MM-DDTHH:MM:SS and the display zone's offset at that instant (+HH:MM). */
export function toZonedIso(instant: Date | number): string {
  const t = typeof instant === 'number' ? instant : instant.getTime();
  const zone = displayZone();
  const f = wallFields(zone, t);
  const minutes = Math.round(zoneOffset(zone, t) / 60_000);
  const sign = minutes < 0 ? '-' : '+';
  const a = Math.abs(minutes);
  return `${f.day}T${f.time}:${f.seconds}${sign}${String(Math.floor(a / 60)).padStart(2, '0')}:${String(a % 60).padStart(2, '0')}`;
}

/** The zone's long generic name, then its city in brackets; the city alone without a name. */
export function zoneLabel(zone: string = displayZone()): string {
  const city = (zone.split('/').at(-1) ?? zone).replace(/_/g, ' ');
  try {
    const part = new Intl.DateTimeFormat(localeTag(), { timeZone: zone, timeZoneName: 'longGeneric' })
      .formatToParts(new Date())
      .find((p) => p.type === 'timeZoneName');
    if (part && part.value && !/^GMT|^UTC/.test(part.value)) return `${part.value} (${city})`;
  } catch {
    // the platform has no generic names
  }
  return city;
}
