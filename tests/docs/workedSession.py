#!/usr/bin/env python3
"""Runs the worked session of docs/reference-host.md and compares its output with the guide's.

    workedSession.py --doc docs/reference-host.md --host PATH [--self-check]

The section "A worked session" holds a shell block (the input lines piped into
build/demo/bin/orvel-host and its options) and, after it, the block of the event lines it
prints. The shell block runs as it stands, with PATH in place of the program's name, and
every output line must equal the guide's, in order. What the guide leaves to the machine is
masked on both sides: the report's "uptime", "sysinfo", "platform", "os_version" and
"build_time", and a "micro_vm_sandbox_id", which only a sandbox has. The project version is
not masked, so a guide that shows another version fails.

With --self-check, the guide's reply is first given another version, and the comparison
must then fail: a mask that hid everything would let it pass.
"""

import argparse
import json
import re
import shlex
import subprocess
import sys

PROGRAM = "build/demo/bin/orvel-host"
MASKED = ("uptime", "sysinfo", "platform", "os_version", "build_time")


def worked_session(doc_text):
    """The shell block and the expected lines of the worked session."""
    section = doc_text.split("## A worked session", 1)
    if len(section) != 2:
        sys.exit("workedSession.py: the guide has no section \"A worked session\"")
    blocks = re.findall(r"```(\w*)\n(.*?)```", section[1], re.S)
    if len(blocks) < 2 or blocks[0][0] != "sh" or PROGRAM not in blocks[0][1]:
        sys.exit("workedSession.py: the worked session lacks its sh block running "
                 f"{PROGRAM} or the block of its output after it")
    return blocks[0][1], blocks[1][1].splitlines()


def masked(line):
    """The line with the machine's values of a reply replaced; other lines as they are."""
    try:
        event = json.loads(line)
    except json.JSONDecodeError:
        return line
    if not isinstance(event, dict) or event.get("event") != "send":
        return line
    body = json.loads(event["body"])
    for key in MASKED:
        if key in body:
            body[key] = "*"
    body.pop("micro_vm_sandbox_id", None)
    event["body"] = json.dumps(body, separators=(",", ":"), ensure_ascii=False)
    return json.dumps(event, separators=(",", ":"), ensure_ascii=False)


def differences(expected, actual):
    """The lines where the two differ, as text; empty when they are the same."""
    report = []
    for number in range(max(len(expected), len(actual))):
        want = expected[number] if number < len(expected) else "(no line)"
        have = actual[number] if number < len(actual) else "(no line)"
        if masked(want) != masked(have):
            report.append(f"line {number + 1}:\n  guide:   {want}\n  program: {have}")
    return "\n".join(report)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doc", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()

    with open(args.doc, encoding="utf-8") as doc:
        command, expected = worked_session(doc.read())
    run = subprocess.run(["bash", "-c", command.replace(PROGRAM, shlex.quote(args.host))],
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        sys.exit(f"workedSession.py: the session exited {run.returncode}: {run.stderr}")
    actual = run.stdout.splitlines()

    if args.self_check:
        altered = [re.sub(r'(\\"version\\":\\")[^\\]*', r"\g<1>0.0.0-altered", line)
                   for line in expected]
        if altered == expected:
            sys.exit("workedSession.py: the guide's session shows no version to alter")
        if not differences(altered, actual):
            sys.exit("workedSession.py: a reply of another version was not told apart")
        print("workedSession.py: a reply of another version is told apart")
        return

    report = differences(expected, actual)
    if report:
        sys.exit("workedSession.py: docs/reference-host.md's worked session differs from "
                 "what the program prints:\n" + report)
    print(f"workedSession.py: all {len(expected)} lines as the guide shows them")


if __name__ == "__main__":
    main()
