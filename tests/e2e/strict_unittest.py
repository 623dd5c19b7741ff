#!/usr/bin/env python3
"""Runs test modules or names as `python3 -m unittest -v` does, but a run that ran no test, or
skipped every test it ran, fails: a suite that lost its tests must not look green.
  strict_unittest.py <module | module.Class | module.Class.test> ..."""
import sys
import unittest


def main(names):
    run = unittest.main(module=None, argv=["unittest", "-v", *names], exit=False)
    result = run.result
    if result.testsRun == 0:
        print("strict_unittest: no test ran in %s" % " ".join(names), file=sys.stderr)
        return 1
    if len(result.skipped) >= result.testsRun:
        print("strict_unittest: every test of %s was skipped" % " ".join(names), file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
