#!/usr/bin/env python3
"""Runs one end-to-end session of orvel-host and compares its output event by event.

    runSession.py --host PATH --version X.Y.Z SESSION_FILE

A session file holds, one directive a line (blank lines and lines starting with '#' are
ignored):

    args: WORDS        the command line, split like a shell does (at most one line)
    stdin: tty         standard input is a terminal instead of the lines given
    > LINE             an input line, as it is (without the "> ")
    >> EXPR            an input line computed by a Python expression, for lines too long
                       to write out
    < LINE             the next expected output line
    << EXPR            the next expected output line, computed by a Python expression
    exit: N            the expected exit status (default 0)
    stderr: TEXT       text that standard error must contain; may be repeated (with none,
                       standard error must be empty)
    mask: ip_list      also mask the report's "ip_list" (for the machine's real addresses)

Expected lines may hold @VERSION@, @HOSTNAME@ and @OS_NAME@: the project version, this
machine's host name and its operating system's name, escaped as they stand in a "send"
event's body. What varies by machine or time is masked in the actual "send" events before
they are compared: the report's "uptime", "sysinfo", "platform" and "build_time" become
"*", and a "micro_vm_sandbox_id" is dropped.

The environment variable ORVEL_HOST_LAUNCHER, when set, is a command prefix for the host
(for instance a valgrind command line).
"""

import argparse
import json
import os
import pty
import re
import shlex
import socket
import subprocess
import sys

TIMEOUT_SECONDS = 550

# Inside a "send" event the report body is a JSON string, so its quotes stand as \".
_Q = r'\\"'
_MASKS = [
    (re.compile(_Q + r'uptime' + _Q + r':' + _Q + r'(?:[0-9]+|N/A)' + _Q), r'\"uptime\":\"*\"'),
    (re.compile(_Q + r'sysinfo' + _Q + r':' + _Q + r'[^"\\]*' + _Q), r'\"sysinfo\":\"*\"'),
    (re.compile(_Q + r'platform' + _Q + r':' + _Q + r'[^"\\]*' + _Q), r'\"platform\":\"*\"'),
    (re.compile(_Q + r'build_time' + _Q + r':' + _Q + r'[^"\\]*' + _Q),
     r'\"build_time\":\"*\"'),
    (re.compile(r',' + _Q + r'micro_vm_sandbox_id' + _Q + r':' + _Q + r'[^"\\]*' + _Q), ''),
]
_IP_LIST_MASK = (re.compile(_Q + r'ip_list' + _Q + r':\[[^\]]*\]'), r'\"ip_list\":\"*\"')


def os_name():
    """What the host's CConfig gives as the operating system's name."""
    try:
        with open('/etc/os-release', encoding='utf-8', errors='surrogateescape') as f:
            name = ''
            for line in f:
                line = line.strip()
                if line.startswith('PRETTY_NAME='):
                    words = shlex.split(line[len('PRETTY_NAME='):])
                    name = words[0] if words else ''
            if name:
                return name
    except OSError:
        pass
    u = os.uname()
    return u.sysname + ' ' + u.release


def in_body(text):
    """text as it stands inside a report body that is itself a string of an event."""
    once = json.dumps(text, ensure_ascii=False)[1:-1]
    return json.dumps(once, ensure_ascii=False)[1:-1]


def read_session(path):
    session = {'args': [], 'tty': False, 'input': [], 'expected': [], 'exit': 0,
               'stderr': [], 'mask_ip_list': False}
    with open(path, encoding='utf-8', errors='surrogateescape') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            if line.startswith('>> '):
                session['input'].append(eval(line[3:], {}))  # trusted test data
            elif line.startswith('> ') or line == '>':
                session['input'].append(line[2:])
            elif line.startswith('<< '):
                session['expected'].append(eval(line[3:], {}))
            elif line.startswith('< '):
                session['expected'].append(line[2:])
            elif line.startswith('args:'):
                session['args'] = shlex.split(line[len('args:'):])
            elif line == 'stdin: tty':
                session['tty'] = True
            elif line.startswith('exit:'):
                session['exit'] = int(line[len('exit:'):])
            elif line.startswith('stderr:'):
                session['stderr'].append(line[len('stderr:'):].strip())
            elif line == 'mask: ip_list':
                session['mask_ip_list'] = True
            else:
                raise SystemExit(f'{path}:{number}: unknown directive: {line}')
    return session


def run(command, session):
    if not session['tty']:
        stdin = ''.join(line + '\n' for line in session['input']).encode('utf-8',
                                                                          'surrogateescape')
        done = subprocess.run(command, input=stdin, capture_output=True,
                              timeout=TIMEOUT_SECONDS)
        return done.returncode, done.stdout, done.stderr
    # A terminal as standard input and nothing typed: the host runs its demo.
    leader, follower = pty.openpty()
    try:
        done = subprocess.run(command, stdin=follower, capture_output=True,
                              timeout=TIMEOUT_SECONDS)
    finally:
        os.close(follower)
        os.close(leader)
    return done.returncode, done.stdout, done.stderr


def mask(line, session):
    if '"event":"send"' not in line:
        return line
    for pattern, replacement in _MASKS:
        line = pattern.sub(lambda _m, r=replacement: r, line)
    if session['mask_ip_list']:
        line = _IP_LIST_MASK[0].sub(lambda _m: _IP_LIST_MASK[1], line)
    return line


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('session')
    options = parser.parse_args()

    session = read_session(options.session)
    tokens = {'@VERSION@': in_body(options.version), '@HOSTNAME@': in_body(socket.gethostname()),
              '@OS_NAME@': in_body(os_name())}
    expected = []
    for line in session['expected']:
        for token, value in tokens.items():
            line = line.replace(token, value)
        expected.append(line)

    launcher = shlex.split(os.environ.get('ORVEL_HOST_LAUNCHER', ''))
    command = launcher + [options.host] + session['args']
    status, stdout, stderr = run(command, session)
    actual = [mask(line, session)
              for line in stdout.decode('utf-8', 'surrogateescape').split('\n')]
    if actual and actual[-1] == '':
        actual.pop()
    else:
        actual.append('<output does not end with a line end>')
    stderr_text = stderr.decode('utf-8', 'surrogateescape')

    failures = []
    for index in range(max(len(expected), len(actual))):
        want = expected[index] if index < len(expected) else '<no more events>'
        got = actual[index] if index < len(actual) else '<no more events>'
        if want != got:
            failures.append(f'event {index + 1}:\n  expected: {want}\n  actual:   {got}')
    if status != session['exit']:
        failures.append(f'exit status: expected {session["exit"]}, actual {status}')
    if not session['stderr'] and stderr_text:
        failures.append(f'standard error should be empty, holds:\n{stderr_text}')
    for text in session['stderr']:
        if text not in stderr_text:
            failures.append(f'standard error lacks "{text}"; holds:\n{stderr_text}')

    if failures:
        print(f'{options.session}: {len(failures)} difference(s)')
        print('\n'.join(failures[:20]))
        return 1
    print(f'{options.session}: {len(actual)} events as expected')
    return 0


if __name__ == '__main__':
    sys.exit(main())
