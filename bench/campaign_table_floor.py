"""A second anchor for the benchmarks that add many rows: the sqlite3 shell putting the same rows
into a copy of the campaign's own recipients table, with its unique token, the address's key and
domain, the dates, and its secondary indexes dropped and made again after, all in one transaction
in the working copy's journal mode. .import writes into a bare table of text columns; this is the
least SQLite itself needs for the table a campaign keeps, so our time against it shows what the
core adds. The CSV is loaded into a side table first, untimed. Imported by the bench scripts."""
import datetime
import os
import re
import shutil
import subprocess
import time


def _names(db, sql):
    out = subprocess.run(["sqlite3", "-batch", db, sql], check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def campaign_table_seconds(campaign, csv_path, separator, root):
    """Seconds sqlite3 takes to insert the CSV's rows (address first, then the cells) into a copy of
    `campaign`'s recipients table, emptied first."""
    db = os.path.join(root, "campaign-table-floor.db")
    shutil.copy(campaign, db)
    subprocess.run(["sqlite3", db, "DELETE FROM recipients; VACUUM;"], check=True)
    subprocess.run(["sqlite3", db, ".mode csv", f".separator {separator}", f".import {csv_path} staged"], check=True)
    cells = [c for c in _names(db, "SELECT name FROM pragma_table_info('recipients') ORDER BY cid")
             if re.fullmatch(r"c\d+", c)]
    staged = _names(db, "SELECT name FROM pragma_table_info('staged') ORDER BY cid")
    pairs = list(zip(cells, staged[1:]))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    email = '"%s"' % staged[0]
    indexes = _names(db, "SELECT name || '|' || sql FROM sqlite_schema WHERE type = 'index' AND "
                         "tbl_name = 'recipients' AND sql IS NOT NULL")
    script = ["PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;", "PRAGMA cache_size = -131072;", "BEGIN;"]
    script += ['DROP INDEX "%s";' % line.split("|", 1)[0] for line in indexes]
    script.append(
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at%s) "
        "SELECT printf('%%020d', rowid), %s, lower(%s), substr(%s, instr(%s, '@') + 1), 1, '%s', '%s'%s "
        "FROM staged ORDER BY rowid;"
        % ("".join(', "%s"' % c for c, _ in pairs), email, email, email, email, now, now,
           "".join(', NULLIF("%s", \'\')' % s for _, s in pairs)))
    script += [line.split("|", 1)[1] + ";" for line in indexes]
    script.append("COMMIT;")
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", db], input="\n".join(script).encode(), check=True,
                   stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - t0
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    return seconds
