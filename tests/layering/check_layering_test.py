#!/usr/bin/env python3
"""The layering check on small trees: a clean tree passes, and each kind of
edge that is not allowed is found and named."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layering  # noqa: E402

# low may call common; high may call common and low; tests may call anything.
CLEAN = {
    'common/text.h': '',
    'low/README.md': 'The low library.\n\nMay call: `common`. Prose may follow.\n',
    'low/low.h': '#include "common/text.h"\n',
    'low/low.cpp': '#include "low/low.h"\n#include <vector>\n',
    'high/README.md': 'May call: `common`, `low`.\nCalled by: nobody.\n',
    'high/high.h': '#include "low/low.h"\n',
    'high/high.cpp': '#include "high/high.h"\n',
    'tests/high_test.cpp': '#include "high/high.h"\n#include "low/low.h"\n',
}
# target, folder, links, sources
CLEAN_GRAPH = [
    ('low_lib', 'low', '', 'low.cpp'),
    ('high_lib', 'high', 'low_lib;$<LINK_LIBRARY:WHOLE_ARCHIVE,low_lib>;GTest::gtest', 'high.cpp'),
    ('high_test', 'tests', 'high_lib', 'high_test.cpp;../high/high.cpp'),
]


def run_check(files, graph):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        graph_file = os.path.join(root, 'build', 'link_graph.tsv')
        os.makedirs(os.path.dirname(graph_file))
        with open(graph_file, 'w', encoding='utf-8') as f:
            for name, folder, links, sources in graph:
                f.write(f'{name}\t{os.path.join(root, folder)}\t{links}\t{sources}\n')
        return check_layering.check(root, graph_file)


class CheckLayeringTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        self.assertEqual(run_check(CLEAN, CLEAN_GRAPH), [])

    def test_each_edge_not_allowed_is_named(self):
        cases = [
            ('an include upwards', {'low/bad.cpp': '\n #include "high/high.h"\n'}, [],
             'low calls high: low/bad.cpp:2 includes "high/high.h"'),
            ('a link upwards', {}, [('low_ce', 'low', 'high_lib', '')],
             'low calls high: low_ce links high_lib'),
            ('a source of another library', {}, [('low_two', 'low', '', '../high/high.cpp')],
             'low calls high: low_two compiles high/high.cpp'),
            ('a test header in a library', {'high/peer.cpp': '#include "tests/fake.h"\n', 'tests/fake.h': ''}, [],
             'high calls tests: high/peer.cpp:1 includes "tests/fake.h"'),
            ('an include not from the root', {'low/local.cpp': '#include "low.h"\n'}, [],
             'low/local.cpp:1 includes "low.h", which is no path from the repository root'),
            ('a folder with no README', {'middle/middle.cpp': ''}, [],
             'middle/middle.cpp is in no library folder'),
            ('a May call line that is no list', {'other/README.md': 'May call: common and low\n'}, [],
             'other/README.md: the "May call:" line is not a list'),
            ('a May call line naming no library', {'low/README.md': 'May call: `common`, `nowhere`.\n'}, [],
             'low/README.md: May call names `nowhere`, which is no library folder'),
        ]
        for name, files, graph, expected in cases:
            with self.subTest(name):
                problems = run_check({**CLEAN, **files}, CLEAN_GRAPH + graph)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_the_program_fails_on_a_problem(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'common'))
            with open(os.path.join(root, 'common', 'bad.h'), 'w', encoding='utf-8') as f:
                f.write('#include "tests/x.h"\n')
            os.makedirs(os.path.join(root, 'tests'))
            open(os.path.join(root, 'tests', 'x.h'), 'w', encoding='utf-8').close()
            result = subprocess.run([sys.executable, os.path.join(HERE, 'check_layering.py'), '--root', root],
                                    capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn('common calls tests: common/bad.h:1 includes "tests/x.h"', result.stdout)


if __name__ == '__main__':
    unittest.main()
