#!/usr/bin/env python3
"""Keeps the operators' log catalogue (docs/log.md) in step with the texts the module logs.

    logCatalogue.py --src DIR --catalogue FILE     compares the two, both ways
    logCatalogue.py --src DIR --catalogue FILE --self-check
                                                   shows that a drift either way is caught

The module's texts are read from every C++ file under DIR, whatever its name or folder,
with comments left out:
- LogFailure("TEXT") writes TEXT at the level that LogFailure's own definition passes to
  WriteLogMessage;
- WriteLogMessage("TEXT", LEVEL) writes TEXT at LEVEL;
- log(LEVEL, FILE, LINE, "FORMAT", ...) writes FORMAT with each integer conversion (%d,
  %ld, ...) shown as N, as the catalogue writes a number.
A level is a number or a constant of the form `constexpr zul::ZulLogLevel NAME =
static_cast<zul::ZulLogLevel>(NUMBER)` found under DIR. A call whose text or level is not
a literal cannot be checked, so it fails the comparison too.

The catalogue is every table row under the heading "## The catalogue" whose first cell is
one quoted text and whose second is its level.

The comparison fails, naming each text and the side it is missing from, when a text is
logged but not catalogued, catalogued but not logged, or catalogued at another level.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

SOURCE_SUFFIXES = ('.cpp', '.cc', '.h', '.hpp')
LEVEL_CONSTANT = re.compile(
    r'constexpr\s+zul::ZulLogLevel\s+(\w+)\s*=\s*static_cast<zul::ZulLogLevel>\(\s*(\d+)\s*\)')
LOG_FAILURE_DEFINITION = re.compile(
    r'\bvoid\s+LogFailure\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{')
CALL = re.compile(r'(?<!\w)(LogFailure|WriteLogMessage|log)\s*\(')
INTEGER_CONVERSION = re.compile(r'%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|j|z|t)?[diu]')


class Finding(Exception):
    pass


def strip_comments(text):
    """text with its comments blanked out (line breaks kept); literals stay as they are."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            i = n if end < 0 else end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append('\n' * text.count('\n', i, end))
            i = end
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def call_arguments(text, start):
    """The top-level arguments of the call whose '(' is at start, and the index after ')'."""
    args = []
    depth = 0
    current = []
    i = start
    while i < len(text):
        c = text[i]
        if c in '"\'':
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            current.append(text[i:j + 1])
            i = j + 1
            continue
        if c in '([{':
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(''.join(current).strip())
                return args, i + 1
        elif c == ',' and depth == 1:
            args.append(''.join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    raise Finding('unbalanced call')


STRING_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', "'": "'", '?': '?'}


def literal_text(argument):
    """The text of an argument made only of (adjacent) string literals, else None."""
    parts = []
    rest = argument.strip()
    if not rest:
        return None
    while rest:
        m = STRING_LITERAL.match(rest)
        if not m:
            return None
        parts.append(re.sub(r'\\(.)', lambda e: ESCAPES.get(e.group(1), '\\' + e.group(1)),
                            m.group(1)))
        rest = rest[m.end():].lstrip()
    return ''.join(parts)


def read_sources(src):
    sources = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='surrogateescape') as f:
                    sources.append((os.path.relpath(path, src), strip_comments(f.read())))
    if not sources:
        raise Finding(f'no C++ source under {src}')
    return sources


def logged_texts(src):
    """{text: {level: [where, ...]}} of what the module logs, and the calls it cannot check."""
    sources = read_sources(src)
    levels = {}
    for _, text in sources:
        for name, number in LEVEL_CONSTANT.findall(text):
            levels[name] = int(number)

    def level_of(argument):
        argument = argument.strip()
        if argument.isdigit():
            return int(argument)
        m = re.fullmatch(r'(?:static_cast<zul::ZulLogLevel>\(\s*(\d+)\s*\)|(\w+))', argument)
        if m and m.group(1):
            return int(m.group(1))
        if m and m.group(2) in levels:
            return levels[m.group(2)]
        return None

    # LogFailure's level is the one its definition hands to WriteLogMessage.
    failure_level = None
    failure_parameter_uses = set()  # where the definition's own WriteLogMessage stands
    for where, text in sources:
        for m in LOG_FAILURE_DEFINITION.finditer(text):
            body_start = m.end()
            body_end = text.find('}', body_start)
            body = text[body_start:body_end]
            call = re.search(r'WriteLogMessage\s*\(', body)
            if call is None:
                raise Finding(f'{where}: LogFailure does not call WriteLogMessage')
            args, _ = call_arguments(body, call.end() - 1)
            if len(args) != 2 or args[0] != m.group(1) or level_of(args[1]) is None:
                raise Finding(f'{where}: cannot tell the level LogFailure writes at')
            failure_level = level_of(args[1])
            failure_parameter_uses.add((where, body_start + call.start()))

    logged = {}
    unchecked = []
    for where, text in sources:
        for m in CALL.finditer(text):
            name = m.group(1)
            if (where, m.start()) in failure_parameter_uses:
                continue
            # A declaration or definition of the function is no call.
            before = text[max(0, m.start() - 40):m.start()]
            if re.search(r'\b(void|bool|int)\s*$', before):
                continue
            line = text.count('\n', 0, m.start()) + 1
            place = f'src/{where}:{line}'
            try:
                args, _ = call_arguments(text, m.end() - 1)
            except Finding:
                unchecked.append(f'{place}: {name} call cannot be read')
                continue
            if name == 'log' and not text[:m.start()].rstrip().endswith(('->', '.')):
                continue  # some other function called log
            if name == 'LogFailure':
                level = failure_level
                entry = literal_text(args[0]) if len(args) == 1 else None
            elif name == 'WriteLogMessage':
                level = level_of(args[1]) if len(args) == 2 else None
                entry = literal_text(args[0]) if len(args) == 2 else None
            else:
                level = level_of(args[0]) if len(args) >= 4 else None
                entry = literal_text(args[3]) if len(args) >= 4 else None
                if entry is not None:
                    entry = INTEGER_CONVERSION.sub('N', entry).replace('%%', '%')
                    if '%' in entry:
                        unchecked.append(f'{place}: log format "{entry}" has a conversion '
                                         'the catalogue has no way to write')
                        continue
            if entry is None or level is None:
                unchecked.append(f'{place}: {name} with a text or level that is not a '
                                 'literal cannot be checked against the catalogue')
                continue
            logged.setdefault(entry, {}).setdefault(level, []).append(place)
    return logged, unchecked


CATALOGUE_ROW = re.compile(r'^\|\s*"([^"]*)"\s*\|\s*(\d+)\s*\|')


def catalogued_texts(path):
    """{text: {level: [line, ...]}} of the catalogue's rows."""
    catalogued = {}
    inside = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('## '):
                inside = line.strip() == '## The catalogue'
                continue
            if inside:
                m = CATALOGUE_ROW.match(line)
                if m:
                    catalogued.setdefault(m.group(1), {}).setdefault(int(m.group(2)), []).append(
                        f'{os.path.basename(path)}:{number}')
    if not catalogued:
        raise Finding(f'{path}: no catalogue rows under "## The catalogue"')
    return catalogued


def compare(src, catalogue):
    """The list of differences; empty when the two agree."""
    logged, problems = logged_texts(src)
    catalogued = catalogued_texts(catalogue)
    for text in sorted(logged):
        for level in sorted(logged[text]):
            if level not in catalogued.get(text, {}):
                where = ', '.join(logged[text][level])
                problems.append(f'logged but not in the catalogue: "{text}" at level {level} '
                                f'({where})')
    for text in sorted(catalogued):
        for level in sorted(catalogued[text]):
            if level not in logged.get(text, {}):
                where = ', '.join(catalogued[text][level])
                problems.append(f'in the catalogue but not logged: "{text}" at level {level} '
                                f'({where})')
    return problems, len(logged)


def self_check(src, catalogue):
    """Shows that compare() catches a text added to the module and a row taken out."""
    problems, _ = compare(src, catalogue)
    if problems:
        return ['the tree itself disagrees with the catalogue:'] + problems
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        # A failure text added to the module.
        added_src = os.path.join(scratch, 'src')
        shutil.copytree(src, added_src)
        with open(os.path.join(added_src, 'selfCheckAdded.cpp'), 'w') as f:
            f.write('// LogFailure("Only In A Comment");\n'
                    'void Reject() { LogFailure("Self Check Added" " Text"); }\n')
        problems, _ = compare(added_src, catalogue)
        expected = 'logged but not in the catalogue: "Self Check Added Text" at level 2'
        if not any(p.startswith(expected) for p in problems) or len(problems) != 1:
            failures.append(f'an added LogFailure text: expected one "{expected}", got '
                            f'{problems}')

        # Each catalogue row taken out in turn, and one row's level changed.
        with open(catalogue, encoding='utf-8') as f:
            lines = f.readlines()
        rows = [i for i, line in enumerate(lines) if CATALOGUE_ROW.match(line)]
        edited = os.path.join(scratch, 'log.md')
        for i in rows:
            text = CATALOGUE_ROW.match(lines[i]).group(1)
            level = CATALOGUE_ROW.match(lines[i]).group(2)
            with open(edited, 'w', encoding='utf-8') as f:
                f.writelines(lines[:i] + lines[i + 1:])
            problems, _ = compare(src, edited)
            expected = f'logged but not in the catalogue: "{text}" at level {level}'
            if len(problems) != 1 or not problems[0].startswith(expected):
                failures.append(f'row "{text}" taken out: expected "{expected}", got {problems}')
        first = rows[0]
        changed = CATALOGUE_ROW.sub(
            lambda m: f'| "{m.group(1)}" | {int(m.group(2)) + 1} |', lines[first], count=1)
        with open(edited, 'w', encoding='utf-8') as f:
            f.writelines(lines[:first] + [changed] + lines[first + 1:])
        problems, _ = compare(src, edited)
        if len(problems) != 2:
            failures.append(f'a row at another level: expected both sides named, got {problems}')
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--src', required=True)
    parser.add_argument('--catalogue', required=True)
    parser.add_argument('--self-check', action='store_true')
    args = parser.parse_args()
    try:
        if args.self_check:
            failures = self_check(args.src, args.catalogue)
            for failure in failures:
                print(failure)
            if failures:
                return 1
            print('the comparison catches an added text, every row taken out and a wrong level')
            return 0
        problems, count = compare(args.src, args.catalogue)
    except Finding as finding:
        print(finding)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} differences between {args.src} and {args.catalogue}')
        return 1
    print(f'{count} logged texts, each in the catalogue at its level, and nothing more')
    return 0


if __name__ == '__main__':
    sys.exit(main())
