#!/usr/bin/env bash
# Once made, the fixtures are left alone by the next run of the step that makes
# them: another test run on the same build tree may be reading them meanwhile.
# usage: fixtures-left-alone-test.sh FIXTURES_FOLDER MAKE_FIXTURES_SCRIPT
set -euo pipefail
fixtures=$1
script=$2

# Each file's inode, change time and size: a file written again, in place or
# replaced, shows in one of them.
snapshot() { find "$fixtures" -type f -printf '%i %C@ %s %P\n' | sort -k 4; }

before=$(snapshot)
[ -n "$before" ] || { echo "FAIL: no fixtures in $fixtures"; exit 1; }
OPENBLAS_NUM_THREADS=1 /usr/bin/python3 "$script" "$fixtures"
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "FAIL: the fixtures were written again:"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") || true
  exit 1
fi
echo "PASS: $(printf '%s\n' "$after" | wc -l) fixture files left alone"
