#!/usr/bin/env python3
"""Runs one end-to-end session of orvel-host and compares its output event by event.

    runSession.py --host PATH --version X.Y.Z --schemas DIR SESSION_FILE

A session file holds, one directive a line (blank lines and lines starting with '#' are
ignored):

    args: WORDS        the command line, split like a shell does (at most one line);
                       @INPUT@ in it is the path of a file holding the input lines
    stdin: tty         standard input is a terminal; the input lines are typed into it,
                       then end of input (^D)
    > LINE             an input line, as it is (without the "> ")
    >> EXPR            an input line computed by a Python expression, for lines too long
                       to write out
    < LINE             the next expected output line
    << EXPR            the next expected output line, computed by a Python expression
    exit: N            the expected exit status (default 0)
    stderr: TEXT       text that standard error must contain; may be repeated (with none,
                       standard error must be empty)
    mask: ip_list      also mask the report's "ip_list" (for the machine's real addresses)
    stdout: TEXT       text that standard output must contain; may be repeated. A session
                       with it expects text, not events: it has no "<" lines, and its
                       output is not checked against the event schema

Every output line of an event session must validate against DIR/host-event.schema.json,
and the body of every T_MSG_MACHINE_INFO_RSP "send" event against
DIR/machine-info-reply.schema.json (with the python3-jsonschema package).

Expected lines and texts may hold @VERSION@, @HOSTNAME@ and @OS_NAME@: the project version, this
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
import tempfile

try:
    import jsonschema
except ImportError:
    raise SystemExit('runSession.py needs the jsonschema module (Debian: python3-jsonschema; '
                     'scripts/deps.sh installs it)')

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
               'stderr': [], 'stdout': [], 'mask_ip_list': False}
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
            elif line.startswith('stdout:'):
                session['stdout'].append(line[len('stdout:'):].strip())
            elif line == 'mask: ip_list':
                session['mask_ip_list'] = True
            else:
                raise SystemExit(f'{path}:{number}: unknown directive: {line}')
    if session['stdout'] and session['expected']:
        raise SystemExit(f'{path}: "stdout:" and "<" lines exclude each other')
    return session


def input_bytes(session):
    return ''.join(line + '\n' for line in session['input']).encode('utf-8', 'surrogateescape')


def run(command, session):
    if not session['tty']:
        done = subprocess.run(command, input=input_bytes(session), capture_output=True,
                              timeout=TIMEOUT_SECONDS)
        return done.returncode, done.stdout, done.stderr
    # A terminal as standard input: the lines are typed ahead, then ^D, which ends the
    # input for a program that reads it. The terminal holds what is typed (and its echo)
    # until then, so a session types only a few short lines.
    leader, follower = pty.openpty()
    try:
        process = subprocess.Popen(command, stdin=follower, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        os.close(follower)
        follower = -1
        typed = input_bytes(session) + b'\x04'
        os.set_blocking(leader, False)
        try:
            os.write(leader, typed)
        except OSError:
            pass  # the program has gone, or does not read its terminal
        stdout, stderr = process.communicate(timeout=TIMEOUT_SECONDS)
        return process.returncode, stdout, stderr
    finally:
        if follower != -1:
            os.close(follower)
        os.close(leader)


def mask(line, session):
    if '"event":"send"' not in line:
        return line
    for pattern, replacement in _MASKS:
        line = pattern.sub(lambda _m, r=replacement: r, line)
    if session['mask_ip_list']:
        line = _IP_LIST_MASK[0].sub(lambda _m: _IP_LIST_MASK[1], line)
    return line


def load_schema(directory, name):
    with open(os.path.join(directory, name), encoding='utf-8') as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def schema_failures(lines, event_validator, reply_validator):
    """What is wrong with the raw output lines by the schemas, one text each."""
    failures = []
    for index, line in enumerate(lines, 1):
        try:
            event = json.loads(line)
        except ValueError as error:
            failures.append(f'event {index} is not JSON ({error}): {line}')
            continue
        for error in event_validator.iter_errors(event):
            failures.append(f'event {index} breaks host-event.schema.json: {error.message}')
        if (isinstance(event, dict) and event.get('event') == 'send'
                and event.get('type') == 'T_MSG_MACHINE_INFO_RSP'):
            try:
                reply = json.loads(event.get('body', ''))
            except ValueError as error:
                failures.append(f'event {index}: reply body is not JSON ({error})')
                continue
            for error in reply_validator.iter_errors(reply):
                failures.append(
                    f'event {index}: reply breaks machine-info-reply.schema.json: {error.message}')
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--schemas', required=True)
    parser.add_argument('session')
    options = parser.parse_args()

    session = read_session(options.session)
    event_validator = load_schema(options.schemas, 'host-event.schema.json')
    reply_validator = load_schema(options.schemas, 'machine-info-reply.schema.json')
    tokens = {'@VERSION@': in_body(options.version), '@HOSTNAME@': in_body(socket.gethostname()),
              '@OS_NAME@': in_body(os_name())}
    expected = []
    for line in session['expected']:
        for token, value in tokens.items():
            line = line.replace(token, value)
        expected.append(line)

    launcher = shlex.split(os.environ.get('ORVEL_HOST_LAUNCHER', ''))
    with tempfile.TemporaryDirectory() as scratch:
        input_path = os.path.join(scratch, 'input.jsonl')
        with open(input_path, 'wb') as f:
            f.write(input_bytes(session))
        args = [arg.replace('@INPUT@', input_path) for arg in session['args']]
        status, stdout, stderr = run(launcher + [options.host] + args, session)
    stdout_text = stdout.decode('utf-8', 'surrogateescape')
    raw = stdout_text.split('\n')
    if raw and raw[-1] == '':
        raw.pop()
        actual = [mask(line, session) for line in raw]
    else:
        actual = [mask(line, session) for line in raw]
        actual.append('<output does not end with a line end>')
    stderr_text = stderr.decode('utf-8', 'surrogateescape')

    failures = []
    texts = []
    for text in session['stdout']:
        for token, value in tokens.items():
            text = text.replace(token, value)
        texts.append(text)
    for text in texts:
        if text not in stdout_text:
            failures.append(f'standard output lacks "{text}"; holds:\n{stdout_text}')
    if not texts:
        failures.extend(schema_failures(raw, event_validator, reply_validator))
    for index in range(max(len(expected), len(actual)) if not texts else 0):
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
    if texts:
        print(f'{options.session}: output as expected')
    else:
        print(f'{options.session}: {len(actual)} events as expected, each valid by the schemas')
    return 0


if __name__ == '__main__':
    sys.exit(main())
