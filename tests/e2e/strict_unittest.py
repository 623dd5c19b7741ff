#!/usr/bin/env python3
"""Runs test modules or names as `python3 -m unittest -v` does, but a run that ran no test, or in
which every test of one class was skipped (the class skipped whole, or each of its tests), fails: a
suite or a class that lost its tests must not look green beside the others.
  strict_unittest.py <module | module.Class | module.Class.test> ..."""
import sys
import unittest


def test_ids(suite):
    """The ids of every test the loaded suite holds."""
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from test_ids(t)
        else:
            yield t.id()


def class_of(test_id):
    return test_id.rsplit(".", 1)[0]


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    classes = {}
    for test_id in test_ids(suite):  # before the run, which lets go of the tests it ran
        classes.setdefault(class_of(test_id), set()).add(test_id)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        print("strict_unittest: no test ran in %s" % " ".join(names), file=sys.stderr)
        return 1
    skipped = set()
    whole = []
    for test, _ in result.skipped:
        if isinstance(test, unittest.TestCase):
            skipped.add(test.id())
        else:
            whole.append(str(test))  # a class or module skipped in its setUpClass or setUpModule
    bare = sorted(c for c, ids in classes.items() if ids <= skipped) + sorted(whole)
    for c in bare:
        print("strict_unittest: every test of %s was skipped" % c, file=sys.stderr)
    if bare:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
