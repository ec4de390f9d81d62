"""The command line of the vizad-match test scripts: takes --binary PATH out
of the arguments, stores it as the calling module's BINARY, and runs the
module's unittest cases with the rest."""
import os
import sys
import unittest


def run_tests(module_globals, script):
    args = sys.argv[1:]
    if "--binary" not in args:
        sys.exit(f"usage: {script} --binary PATH [unittest arguments]")
    i = args.index("--binary")
    module_globals["BINARY"] = os.path.abspath(args[i + 1])
    del args[i : i + 2]
    unittest.main(argv=[sys.argv[0], *args], verbosity=2)
