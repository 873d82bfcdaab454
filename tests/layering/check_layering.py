#!/usr/bin/env python3
"""The layering check: each library folder links, compiles and includes only
what the "May call:" line of its README allows.

A library folder is a folder whose README.md holds a line

    May call: `common`, `platform/sys`, `dorrit`.

(the list ends at the first full stop; prose may follow), and `common/`,
which may call nothing unless its README says otherwise. Every file and
every target belongs to the library folder that holds it most closely. The
edges checked, from one library folder to another:

- a target links a target of the other folder (LINK_LIBRARIES and
  INTERFACE_LINK_LIBRARIES, read from the build's link graph, which
  tests/layering/CMakeLists.txt writes at configure time);
- a target compiles a source file of the other folder;
- a source file includes a header of the other folder (every `#include "..."`
  names its path from the repository root).

tests/, fuzz/ and bench/ may call anything. A library may not call them.
Exits 1 with one line per edge that is not allowed, 0 when there is none.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
EXEMPT = ('tests', 'fuzz', 'bench')  # may call anything
NOT_WALKED = ('build', '.git')
BASE = 'common'  # the shared headers: no README needed, calls nothing
MAY_CALL_LINE = re.compile(r'^May call:(.*)$')
MAY_CALL_LIST = re.compile(r'^ (nothing|`[\w/]+`(, `[\w/]+`)*)\.(\s|$)')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TARGET_NAME = re.compile(r'[A-Za-z0-9_.+-]+')


def is_exempt(folder):
    return folder.split('/')[0] in EXEMPT


class Tree:
    """The library folders of a source tree and what each may call."""

    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.problems = []
        self.allowed = {}  # library folder -> set of folders it may call
        self.sources = []  # every source file outside the exempt folders, relative
        for folder, subfolders, files in os.walk(self.root):
            relative = self.relative(folder)
            subfolders[:] = sorted(s for s in subfolders
                                   if not (relative == '' and s in NOT_WALKED + EXEMPT))
            if 'README.md' in files:
                self.read_readme(relative)
            self.sources += [os.path.join(relative, f) for f in sorted(files) if f.endswith(SOURCE_SUFFIXES)]
        if BASE not in self.allowed:
            self.allowed[BASE] = set()
        for folder, names in sorted(self.allowed.items()):
            for name in sorted(names):
                if name not in self.allowed and not is_exempt(name):
                    self.problems.append(f'{folder}/README.md: May call names `{name}`, which is no library folder')

    def relative(self, path):
        relative = os.path.relpath(path, self.root)
        return '' if relative == '.' else relative.replace(os.sep, '/')

    def read_readme(self, folder):
        readme = os.path.join(folder, 'README.md')
        with open(os.path.join(self.root, readme), encoding='utf-8') as f:
            lines = [m.group(1) for m in map(MAY_CALL_LINE.match, f.read().splitlines()) if m]
        if not lines:
            return
        if len(lines) > 1:
            self.problems.append(f'{readme}: more than one "May call:" line')
        listed = MAY_CALL_LIST.match(lines[0])
        if listed is None:
            self.problems.append(f'{readme}: the "May call:" line is not a list of `folder` names ending in "."')
            self.allowed[folder] = set()  # still a library folder, which then may call nothing
            return
        self.allowed[folder] = set() if listed.group(1) == 'nothing' else set(re.findall(r'`([\w/]+)`', listed.group(1)))

    def library_of(self, path):
        """The library folder holding a path relative to the root; the first
        part of an exempt path; None for a path in no library folder."""
        parts = path.split('/')
        if parts[0] in EXEMPT:
            return path.split('/')[0]
        for length in range(len(parts) - 1, 0, -1):
            folder = '/'.join(parts[:length])
            if folder in self.allowed:
                return folder
        return None

    def may_call(self, caller, callee):
        return caller == callee or is_exempt(caller) or callee in self.allowed.get(caller, ())


def read_link_graph(tree, path):
    """Edges of the build: (caller, callee, what) for links between targets
    and sources compiled into a target, by library folder."""
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f.read().splitlines():
            name, folder, links, sources = (line.split('\t') + ['', '', ''])[:4]
            targets[name] = (tree.relative(folder), links, sources)
    edges = []
    for name, (folder, links, sources) in sorted(targets.items()):
        caller = tree.library_of(folder + '/CMakeLists.txt')
        if caller is None:
            tree.problems.append(f'target {name} ({folder}) is in no library folder')
            continue
        if is_exempt(caller):
            continue
        for linked in sorted(set(TARGET_NAME.findall(links)) & targets.keys()):
            callee = tree.library_of(targets[linked][0] + '/CMakeLists.txt')
            edges.append((caller, callee, f'{name} links {linked}'))
        for source in filter(None, sources.split(';')):
            relative = tree.relative(os.path.realpath(os.path.join(tree.root, folder, source)))
            if relative.startswith('../') or relative.split('/')[0] in NOT_WALKED:
                continue  # generated in the build folder
            edges.append((caller, tree.library_of(relative), f'{name} compiles {relative}'))
    return edges


def read_includes(tree):
    """Edges of the sources: (caller, callee, what) for each include."""
    edges = []
    for source in tree.sources:
        caller = tree.library_of(source)
        if caller is None:
            tree.problems.append(f'{source} is in no library folder (no README with a "May call:" line above it)')
            continue
        with open(os.path.join(tree.root, source), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match is None:
                    continue
                header = match.group(1)
                where = f'{source}:{number} includes "{header}"'
                if not os.path.isfile(os.path.join(tree.root, header)):
                    tree.problems.append(f'{where}, which is no path from the repository root')
                    continue
                edges.append((caller, tree.library_of(header), where))
    return edges


def check(root, link_graph):
    """The problems found, one line each."""
    tree = Tree(root)
    edges = read_includes(tree)
    if link_graph:
        edges += read_link_graph(tree, link_graph)
    problems = list(tree.problems)
    for caller, callee, what in edges:
        if callee is None:
            problems.append(f'{what}: in no library folder')
        elif not tree.may_call(caller, callee):
            problems.append(f'{caller} calls {callee}: {what}; not on the "May call:" line of {caller}/README.md')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True, help='the repository root')
    parser.add_argument('--link-graph', help='the link graph the build wrote (tab-separated)')
    arguments = parser.parse_args()
    problems = check(arguments.root, arguments.link_graph)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} layering problems')
        return 1
    print('layering: every edge allowed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
