#!/usr/bin/env bash
# The build's version grows with every commit, also between two commits of the
# same minute, and a source without git still gets a version that sorts by date.
# Usage: build-version-test.sh SOURCE_DIR
set -euo pipefail
script="$1/cmake/BuildVersion.cmake"
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT

version_of() { cmake -DSOURCE_DIR="$1" -DBASE_VERSION=1.0.0 -P "$script" 2>&1; }
commit_at() {
  echo "$1" >>"$repo/file"
  git -C "$repo" add file
  GIT_AUTHOR_DATE="$1" GIT_COMMITTER_DATE="$1" \
    git -C "$repo" -c user.name=t -c user.email=t@example.org commit -qm "$1"
}
expect_newer() {
  dpkg --compare-versions "$2" gt "$1" || { echo "$2 does not sort after $1"; exit 1; }
}

git -C "$repo" init -q
commit_at "2026-12-17T02:03:04Z"
first=$(version_of "$repo")
[[ "$first" =~ ^1\.0\.0\+git20261217020304\.[0-9a-f]{7,}$ ]] || { echo "unexpected version $first"; exit 1; }
commit_at "2026-12-17T02:03:05Z"
second=$(version_of "$repo")
expect_newer "$first" "$second"
commit_at "2026-12-18T00:00:00Z"
expect_newer "$second" "$(version_of "$repo")"

# Without git: the build's time, or SOURCE_DATE_EPOCH (2026-12-18 00:00:01 UTC).
plain=$(mktemp -d)
untracked=$(SOURCE_DATE_EPOCH=1797552001 version_of "$plain")
rmdir "$plain"
[ "$untracked" = "1.0.0+git20261218000001.nogit" ] || { echo "unexpected version without git: $untracked"; exit 1; }
expect_newer "$second" "$untracked"
echo "versions: $first < $second < $untracked"
