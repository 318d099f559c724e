"""Small source trees for the include check: write files under a root and run
the check on one side of it."""
import os
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_includes.py")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def run_check(root, side):
    return subprocess.run([sys.executable, SCRIPT, "--root", root, side],
                          capture_output=True, text=True, check=False)
