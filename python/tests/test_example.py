"""The README's Python example: examples/use-the-matcher.py runs and prints
what the README says, and the README shows the file as it stands."""

import os
import subprocess
import sys


def test_the_readmes_python_example_runs_and_is_the_example_file(source_dir):
    example = os.path.join(source_dir, "examples", "use-the-matcher.py")
    printed = subprocess.run([sys.executable, example], capture_output=True, text=True,
                             check=True, timeout=60).stdout
    assert printed == "1 7 [('who', 'Kelrin'), ('what', 'meet at the bridge')]\n"
    with open(os.path.join(source_dir, "README.md")) as f:
        readme = f.read()
    with open(example) as f:
        assert "```python\n" + f.read() + "```\n" in readme
