#!/usr/bin/env bash
# The service's statistics of a sending count what its requests accepted: the addresses it took
# (not the invalid or filtered ones) as sent, those of the requests that track opens as
# consenting, also once a sending holds many large requests; and a state file written before the
# sandbox kept those counts beside each request answers the same after a restart.
# Usage: tests/scripts/sandbox_statistics_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, shutil, sqlite3, subprocess, sys, tempfile, urllib.parse, urllib.request
from session_lib import access_token, checker, report_steps, sandbox_post, start_sandbox

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-sandbox-statistics-")
failures = []
check = checker(failures, shown=600)
sender = "demo@rovure.example"


def started():
    sandbox, base = start_sandbox(build, root, stderr=subprocess.DEVNULL)
    return sandbox, base, access_token(base)


def api(base, bearer, path, body=None):
    req = urllib.request.Request(base + "/api" + path, json.dumps(body).encode() if body is not None else None,
                                 {"Content-Type": "application/json", "Authorization": "Bearer " + bearer})
    return json.loads(urllib.request.urlopen(req, timeout=60).read())


def statistics(base, bearer, ids):
    q = urllib.parse.urlencode({"sendingid": ",".join(map(str, ids)), "bysending": "1"})
    return {e["SendingId"]: (e["NbSent"], e["NbRecipients"], e["NbConsenting"])
            for e in api(base, bearer, "/statistics?" + q)["data"]}


sandbox, base, bearer = started()
try:
    sandbox_post(base, "/sandbox/senders", {"owner": sender, "email": sender})
    sandbox_post(base, "/sandbox/credits", {"email": sender, "credits": 100000, "dailyLimit": 100000})
    html = "<p>Bonjour</p>" * 2000

    def post(n, tracked, new, bad=0, filtered=0):
        people = [{"Email": f"p{i}-{n}@exemple.fr", "Token": f"t{i}-{n}"} for i in range(n)]
        people += [{"Email": f"pas-une-adresse-{i}", "Token": f"b{i}"} for i in range(bad)]
        people += [{"Email": f"f{i}@filtre.example", "Token": f"f{i}"} for i in range(filtered)]
        options = {"CampaignName": "Lettre", "NewSending": new}
        if tracked is not None:
            options["TrackEmails"] = tracked
        answer = api(base, bearer, "/send", {"Recipients": people, "Options": options,
                                             "Message": {"Subject": "S", "From": sender, "HTML": html}})
        return answer["SendingId"], len(answer["OK"])

    # One sending of three requests: tracked with refusals inside, not tracked, tracked again;
    # then a second sending whose only request says nothing of tracking.
    first, ok1 = post(1995, True, True, bad=3, filtered=2)
    _, ok2 = post(700, False, False, bad=1)
    _, ok3 = post(1500, True, False, filtered=5)
    second, ok4 = post(40, None, True)
    check("the sandbox took what it says", (ok1, ok2, ok3, ok4) == (1995, 700, 1500, 40), (ok1, ok2, ok3, ok4))
    want = {first: (1995 + 700 + 1500, 1995 + 700 + 1500, 1995 + 1500), second: (40, 40, 0)}
    check("sent and consenting counted from what each request accepted", statistics(base, bearer, [first, second]) == want,
          statistics(base, bearer, [first, second]))

    # The state as a sandbox that kept no count beside its requests wrote it.
    sandbox.terminate()
    sandbox.wait(10)
    state = sqlite3.connect(os.path.join(root, "sandbox.db"))
    state.execute("DROP INDEX send_requests_sending")
    state.execute("ALTER TABLE send_requests DROP COLUMN tracked")
    state.commit()
    state.close()
    sandbox, base, bearer = started()
    check("a state file of before answers the same", statistics(base, bearer, [first, second]) == want,
          statistics(base, bearer, [first, second]))
finally:
    sandbox.terminate()
    sandbox.wait(10)
    shutil.rmtree(root, ignore_errors=True)

if failures:
    print(*failures, sep="\n", file=sys.stderr)
report_steps(failures, "sandbox statistics session")
PY
