#!/usr/bin/env python3
"""Runs the image check on an image it must refuse: passes when the check
exits non-zero and names the expected fault."""
import subprocess
import sys

check, image, expected = sys.argv[1], sys.argv[2], sys.argv[3]
r = subprocess.run([sys.executable, check, image], capture_output=True, text=True)
if r.returncode == 0:
    sys.exit(f"the check accepted {image}:\n{r.stdout}")
if expected not in r.stderr:
    sys.exit(f"the check refused {image} without naming '{expected}':\n{r.stderr}")
print(f"refused as expected: {r.stderr.strip()}")
