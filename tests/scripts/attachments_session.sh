#!/usr/bin/env bash
# Attachments through the headless harness, with files made by real programs: a PDF from
# Ghostscript, PNG, JPEG and GIF images from netpbm, a text and a CSV file. All six are accepted
# by their bytes; a program renamed as a PDF or a text file is refused, and so is each size rule
# just above its limit, with the user's texts.
# Usage: tests/scripts/attachments_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, shutil, subprocess, sys, tempfile
from session_lib import Harness

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-attachments-")
files = os.path.join(root, "files")
os.makedirs(files)
failures = []

def check(what, ok):
    if not ok:
        failures.append(what)

def make(name, command, stdin=None):
    path = os.path.join(files, name)
    with open(path, "wb") as out:
        subprocess.run(command, input=stdin, stdout=out, check=True, stderr=subprocess.DEVNULL)
    return path

ppm = b"P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n"
png = make("logo.png", ["pnmtopng"], ppm)
jpg = make("photo.JPEG", ["pnmtojpeg"], ppm)
gif = make("anim.gif", ["ppmtogif"], ppm)
ps = os.path.join(files, "rapport.ps")
with open(ps, "w") as f:
    f.write("%!PS\n/Helvetica findfont 14 scalefont setfont 72 720 moveto (Rapport annuel) show showpage\n")
pdf = os.path.join(files, "rapport.pdf")
subprocess.run(["ps2pdf", ps, pdf], check=True)
txt = os.path.join(files, "notes.txt")
with open(txt, "w") as f:
    f.write("Bonjour\n")
csv = os.path.join(files, "liste.csv")
with open(csv, "w") as f:
    f.write("email;nom\na@exemple.fr;A\n")
program = shutil.which("true")
fake_pdf = os.path.join(files, "facture.pdf")
fake_txt = os.path.join(files, "lisez-moi.txt")
for fake in (fake_pdf, fake_txt):
    shutil.copy(program, fake)
too_big = os.path.join(files, "gros.txt")
with open(too_big, "w") as f:
    f.write("a" * 1048577)
at_limit = os.path.join(files, "limite.txt")
with open(at_limit, "w") as f:
    f.write("a" * 1048576)

h = Harness(build, root)
call = h.call

else_link = "Pour un autre fichier, déposez-le en ligne et mettez un lien dans le message."
try:
    call("doc_new")
    # Three at a time: the six kinds in two campaigns' worth of turns.
    for group in ((pdf, png, jpg), (gif, txt, csv)):
        r = call("attachment_add", {"paths": list(group)})["ok"]
        check(f"accepted {group}: {r['errors']}", r["errors"] == [])
        kinds = sorted(a["contentType"] for a in r["attachments"])
        check(f"types of {group}: {kinds}", len(kinds) == 3)
        for a in r["attachments"]:
            call("attachment_remove", {"id": a["id"]})
    seen = {}
    for path in (pdf, png, jpg, gif, txt, csv):
        r = call("attachment_add", {"paths": [path]})["ok"]
        seen.update({a["fileName"]: a["contentType"] for a in r["attachments"]})
        for a in r["attachments"]:
            call("attachment_remove", {"id": a["id"]})
    check(f"mime types: {seen}", seen == {"rapport.pdf": "application/pdf", "logo.png": "image/png",
                                          "photo.JPEG": "image/jpeg", "anim.gif": "image/gif",
                                          "notes.txt": "text/plain", "liste.csv": "text/csv"})

    r = call("attachment_add", {"paths": [fake_pdf, fake_txt]})["ok"]
    check(f"renamed program: {r['errors']}", r["errors"] == [
        "Le contenu de « facture.pdf » ne correspond pas à son extension « .pdf » : fichier refusé.",
        "Le contenu de « lisez-moi.txt » ne correspond pas à son extension « .txt » : fichier refusé."])
    check("nothing stored from refused files", r["attachments"] == [])

    r = call("attachment_add", {"paths": [too_big, at_limit]})["ok"]
    check(f"size limit: {r['errors']}", r["errors"] == [
        f"« gros.txt » est trop lourd (1,0 Mo) : 1 Mo au plus par pièce jointe. {else_link}"])
    check("the file at the limit is stored", [a["size"] for a in r["attachments"]] == [1048576])

    # Message plus files: 5,242,880 at most. The stored file counts 1,398,104 in Base64.
    html = "h" * (5242880 - 1398104 - 4)
    message = {"fromEmail": None, "fromName": None, "replyTo": None, "subject": None, "html": html}
    call("message_set", {"message": message})
    r = call("attachment_add", {"paths": [txt]})["ok"]  # 8 bytes: 12 in Base64, 8 too many
    check(f"total limit: {r['errors']}", r["errors"] == [
        f"« notes.txt » n'est pas joint : le message et ses pièces jointes ne peuvent dépasser 5 Mo. {else_link}"])
    message["html"] = "h" * (5242880 - 1398104 - 12)
    call("message_set", {"message": message})
    r = call("attachment_add", {"paths": [txt]})["ok"]
    check(f"total at its limit: {r['errors']}", r["errors"] == [])
    call("i18n_set", {"locale": "en"})
    r = call("attachment_add", {"paths": [too_big]})["ok"]
    check(f"English size text: {r['errors']}", r["errors"] == [
        "“gros.txt” is too large (1.0 MB): 1 MB at most per attachment. For another file, upload it online and put a "
        "link in the message."])
finally:
    h.close()
    shutil.rmtree(root, ignore_errors=True)

if failures:
    print("attachments session: FAILED")
    for f in failures:
        print("  -", f)
    sys.exit(1)
print("attachments session: 6 kinds accepted, renamed program and the size rules refused")
PY
