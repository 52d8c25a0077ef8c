#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""korvalin-decode --json against its schema and against its own text output.

usage: json-lines.py DECODER SCHEMA RECORDING...

Every line must be one JSON object valid under the schema; the records must be
the records the text output shows, in the same order, with the same IDs and
check verdicts; --select must leave exactly the other kinds out.
"""
import json
import re
import subprocess
import sys

import jsonschema


def run(decoder, *args):
    result = subprocess.run([decoder, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)}: exit {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8")


def text_records(text):
    """(record ID, verdict) of each record of the text output, in order."""
    records = []
    record_id = None
    for line in text.splitlines():
        match = re.match(r"record ID: ([0-9a-f]+)$", line)
        if match:
            record_id = int(match.group(1), 16)
        elif line in ("crc/checkum ok", "error - invalid crc/checksum"):
            records.append((record_id, "ok" if line == "crc/checkum ok" else "failed"))
    return records


def main():
    decoder, schema_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        validator = jsonschema.Draft202012Validator(json.load(schema_file))
    failures = 0
    for recording in sys.argv[3:]:
        objects = []
        for number, line in enumerate(run(decoder, "--json", recording).splitlines(), 1):
            obj = json.loads(line)
            errors = list(validator.iter_errors(obj))
            for error in errors[:3]:
                print(f"{recording}:{number}: {error.message} at {list(error.absolute_path)}")
            failures += len(errors)
            objects.append(obj)
        records = [(o["record_id"], o["verdict"]) for o in objects if o["type"] == "record"]
        expected = text_records(run(decoder, recording))
        if records != expected:
            print(f"{recording}: JSON holds {len(records)} records, the text {len(expected)}, or they differ")
            failures += 1
        kinds = sorted({o["kind"] for o in objects if o["type"] == "record"})
        if kinds:
            chosen = kinds[0]
            selected = [json.loads(l) for l in run(decoder, "--json", "--select", chosen, recording).splitlines()]
            got = [o["offset"] for o in selected if o["type"] == "record"]
            want = [o["offset"] for o in objects if o["type"] == "record" and o["kind"] == chosen]
            if got != want:
                print(f"{recording}: --select {chosen} gives {len(got)} records, not {len(want)}")
                failures += 1
        print(f"{recording}: {len(objects)} lines, kinds {' '.join(kinds)}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
