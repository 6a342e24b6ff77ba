#!/usr/bin/python3
"""Stands in for a desktop mail client behind xdg-email (set MAILER to
"/usr/bin/python3 <this file>"). It decodes the mailto URL it is given,
copies the attachments at once (a real client reads them later), and
appends what it got as one JSON line to $KIRO_MAIL_RECORD.

$KIRO_MAIL_FAIL_TO: fail (exit 1) for a message to this address.
$KIRO_MAIL_LINGER: seconds to keep running after recording, as a client
that stays open does."""
import json
import os
import shutil
import sys
import time
import urllib.parse


def main():
    url = sys.argv[1]
    assert url.startswith("mailto:"), url
    address, _, query = url[len("mailto:"):].partition("?")
    fields = urllib.parse.parse_qs(query, keep_blank_values=True)
    to = [a for a in urllib.parse.unquote(address).split(",") if a] + fields.get("to", [])
    fail_to = os.environ.get("KIRO_MAIL_FAIL_TO", "")
    if fail_to and fail_to in to:
        sys.stderr.write("the stand-in refuses %s\n" % fail_to)
        return 1
    record = os.environ["KIRO_MAIL_RECORD"]
    copies = []
    for attachment in fields.get("attach", []):
        path = urllib.parse.unquote(attachment)
        if path.startswith("file://"):
            path = path[len("file://"):]
        copy = "%s.%d.%s" % (record, len(copies), os.path.basename(path))
        shutil.copyfile(path, copy)
        copies.append(copy)
    entry = {
        "to": to,
        "cc": fields.get("cc", []),
        "bcc": fields.get("bcc", []),
        "subject": fields.get("subject", [""])[0],
        "body": fields.get("body", [""])[0],
        "attachments": fields.get("attach", []),
        "copies": copies,
    }
    with open(record, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")
    time.sleep(float(os.environ.get("KIRO_MAIL_LINGER", "0")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
