#!/usr/bin/env python3
"""Keeps the lists of the test command's stages in step with its one table.

    stageList.py --test-command scripts/test.sh --readme README.md --testing docs/testing.md
    stageList.py ... --self-check     shows that a stage left out or renamed is caught

The stages are the lines that `scripts/test.sh --list` prints, one label a line ("1 build
and tests", "5 fuzz (60s each)"). README.md lists them in its block of stage lines (the
code block whose first line starts with "stage"): the first column of every line between
that header and the line "total". docs/testing.md lists them in the first column of its
stage table (the rows after the header "| stage | name | what it does |"), without the
fuzzing time. The comparison fails, naming the list and the difference, when either list
is not the table's, in its order.
"""

import argparse
import re
import subprocess
import sys

FUZZ_TIME = re.compile(r' \(\d+s each\)$')


def readme_stages(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith('stage ') and i > 0 and lines[i - 1].startswith('```'):
            stages = []
            for row in lines[i + 1:]:
                if row.startswith('total') or row.startswith('```'):
                    return stages
                stages.append(re.split(r'\s{2,}', row.strip())[0])
    return None


def testing_stages(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith('| stage | name |'):
            stages = []
            for row in lines[i + 2:]:
                if not row.startswith('|'):
                    return stages
                stages.append(row.split('|')[1].strip())
            return stages
    return None


def differences(labels, readme, testing):
    found = []
    listed = readme_stages(readme)
    if listed is None:
        found.append('README.md has no block of stage lines')
    elif listed != labels:
        found.append(f'README.md lists {listed}, the test command runs {labels}')
    plain = [FUZZ_TIME.sub('', label) for label in labels]
    listed = testing_stages(testing)
    if listed is None:
        found.append('docs/testing.md has no stage table')
    elif listed != plain:
        found.append(f'docs/testing.md lists {listed}, the test command runs {plain}')
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--test-command', required=True)
    parser.add_argument('--readme', required=True)
    parser.add_argument('--testing', required=True)
    parser.add_argument('--self-check', action='store_true')
    args = parser.parse_args()
    labels = subprocess.run(['bash', args.test_command, '--list'], check=True,
                            capture_output=True, text=True,
                            env={'PATH': '/usr/bin:/bin'}).stdout.splitlines()
    with open(args.readme, encoding='utf-8') as f:
        readme = f.read()
    with open(args.testing, encoding='utf-8') as f:
        testing = f.read()
    if args.self_check:
        renamed = labels[:-1] + [labels[-1] + ' renamed']
        left_out = labels[1:]
        for changed in (renamed, left_out):
            if not differences(changed, readme, testing):
                print(f'stageList: a table of {changed} passed the check')
                return 1
        print('stageList: a renamed and a left-out stage are both caught')
        return 0
    found = differences(labels, readme, testing)
    for line in found:
        print(f'stageList: {line}')
    if found:
        return 1
    print(f'stageList: README.md and docs/testing.md list the {len(labels)} stages')
    return 0


if __name__ == '__main__':
    sys.exit(main())
