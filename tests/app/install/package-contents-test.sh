#!/usr/bin/env bash
# Builds the Debian package of a Release build under a strict umask and checks
# what Debian and the desktops read in it: the modes of its files, its version
# and the times of its files (the commit's), its copyright and changelog, the
# hardening of its program, its desktop entry, metainfo and manual page, and
# lintian's verdict (no error; the warnings are printed).
# Usage: package-contents-test.sh RELEASE_BUILD_DIR SOURCE_DIR

# Under pipefail a pipe into `grep -q` or `head` fails whenever the reader
# quits before the writer has written everything (the writer dies of SIGPIPE):
# each check below reads text captured whole or a file, never a pipe.
set -euo pipefail
build=$1
source=$2
fail() { echo "FAIL: $*"; exit 1; }

grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null \
  || fail "$build is no Release build tree: build one first (scripts/test.sh does, or the README's install lines)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A umask that would leave every folder 0700 if the modes followed it.
(umask 077 && cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
package=$(ls "$work"/package/mirvel_*.deb)
echo "package: $(basename "$package")"

# Modes: 0755 folders and programs, 0644 everything else, all owned by root.
dpkg-deb --contents "$package" >"$work/contents"
dpkg-deb --ctrl-tarfile "$package" | tar -tvf - >>"$work/contents"
bad=$(grep -Ev '^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x) root/root ' "$work/contents" || true)
[ -z "$bad" ] || fail "entries with other modes or owners:"$'\n'"$bad"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/mirvel$' "$work/contents" || fail "the program is not 0755"
# And the archive's own members, whose modes are bytes of the package too.
members=$(ar tv "$package")
bad=$(grep -v '^rw-r--r-- 0/0 ' <<<"$members" || true)
[ -z "$bad" ] || fail "archive members with other modes or owners than 0644 root:"$'\n'"$bad"

# The version is the commit's, and the program says the same build.
version=$(dpkg-deb --field "$package" Version)
expected=$(cmake -DSOURCE_DIR="$source" -DBASE_VERSION=1.0.0 -P "$source/cmake/BuildVersion.cmake" 2>&1)
[ "$version" = "$expected" ] || fail "package version $version, the source's is $expected"
root="$work/root"
dpkg-deb --extract "$package" "$root"
program="$root/usr/bin/mirvel"
grep -qaF "${version#*+}" "$program" || fail "the program does not carry the build ${version#*+}"
maintainer=$(dpkg-deb --field "$package" Maintainer)
[[ "$maintainer" =~ \<[^@\>]+@[^@\>]+\>$ ]] || fail "maintainer without an e-mail address: $maintainer"
[[ $(dpkg-deb --field "$package" Depends) == *ca-certificates* ]] || fail "ca-certificates is not a dependency"
[[ $(dpkg-deb --field "$package" Recommends) == *xdg-desktop-portal* ]] || fail "xdg-desktop-portal is not recommended"
[[ $(dpkg-deb --field "$package" Suggests) == *evolution-data-server* ]] || fail "evolution-data-server is not suggested"

# Copyright: machine-readable, Mirvel's licence, and every package whose library
# the program links, with that package's licence.
doc="$root/usr/share/doc/mirvel"
IFS= read -r format <"$doc/copyright"
[ "$format" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] \
  || fail "the copyright file is not in the machine-readable format"
licence=$(sed -n 's/^MIRVEL_LICENSE:STRING=//p' "$build/CMakeCache.txt")
grep -qx "License: $licence" "$doc/copyright" || fail "the copyright file does not name Mirvel's licence $licence"
ldconfig -p >"$work/libraries"
paths=()
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(awk -v name="$library" '$1 == name && /x86-64/ && !found { print $NF; found = 1 }' "$work/libraries")
  [ -n "$path" ] || fail "cannot find $library"
  # dpkg knows a library by the path its package ships, before or after links.
  paths+=("$(readlink -f "$path")" "$path")
done
for owner in $(dpkg -S "${paths[@]}" 2>/dev/null | cut -d: -f1 | sort -u); do
  grep -qF " $owner: " "$doc/copyright" || fail "the copyright file does not name $owner"
done
gzip -t "$doc/changelog.gz"
changelog=$(zcat "$doc/changelog.gz")
[[ ${changelog%%$'\n'*} == "mirvel ($version) "* ]] || fail "the changelog's first entry is not $version"
# Reproducible: every file carries the commit's time (the changelog's), not the time it was packed at.
commit_time=$(date -u -d "$(sed -n '/^ -- /{s/^ -- .*  //p;q}' <<<"$changelog")" '+%F %T')
other=$(dpkg-deb --fsys-tarfile "$package" | TZ=UTC tar -tv --full-time | grep -vF " $commit_time ./" || true)
[ -z "$other" ] || fail "entries with another time than the commit's, $commit_time:"$'\n'"$other"

# Hardening: PIE, read-only relocations bound at start-up, stack protector and
# fortified libc calls. Control-flow protection and format-string errors leave
# no mark in the program (Debian 12's start files lack the first, so the linker
# drops the program's note): every compile of the tree must have asked for them.
for flag in -fstack-protector-strong -fcf-protection -D_FORTIFY_SOURCE=2 -Werror=format-security; do
  without=$(grep '"command":' "$build/compile_commands.json" | grep -cvF -- " $flag " || true)
  [ "$without" -eq 0 ] || fail "$without compiles of the Release tree without $flag"
done
grep -q 'Type: *DYN' <<<"$(readelf -h "$program")" || fail "the program is not PIE"
grep -q 'GNU_RELRO' <<<"$(readelf -lW "$program")" || fail "no RELRO"
grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$(readelf -dW "$program")" || fail "no BIND_NOW"
nm -D "$program" >"$work/symbols"
grep -q ' __stack_chk_fail' "$work/symbols" || fail "no stack protector"
grep -Eq ' __[a-z_]+_chk(@|$)' "$work/symbols" || fail "no fortified calls"

# What desktops and software centres read.
desktop-file-validate "$root/usr/share/applications/mirvel.desktop"
metainfo="$root/usr/share/metainfo/org.mirvel.Mirvel.metainfo.xml"
appstreamcli validate --strict --no-net "$metainfo"
grep -qF "<project_license>$licence</project_license>" "$metainfo" || fail "metainfo without the project licence"
grep -q '<developer_name>.\+</developer_name>' "$metainfo" || fail "metainfo without a developer"
commit_day=${commit_time% *}
grep -qF "<release version=\"$version\" date=\"$commit_day\"/>" "$metainfo" \
  || fail "metainfo's release is not $version of $commit_day"
website=$(sed -n 's/^MIRVEL_WEBSITE:STRING=//p' "$build/CMakeCache.txt")
[ -z "$website" ] || grep -qF "<url type=\"homepage\">$website</url>" "$metainfo" || fail "metainfo without the website"
grep -q '^\.SH FILES' <<<"$(zcat "$root/usr/share/man/man1/mirvel.1.gz")" || fail "no manual page"
footer=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/mirvel.1.gz" 2>/dev/null)
footer=${footer##*$'\n'}
[[ $footer =~ ^Mirvel\ [0-9.]+\ {2,}$commit_day\ {2,}MIRVEL\(1\)$ ]] \
  || fail "the manual page's footer at 80 columns is not the version, the date and its name apart: $footer"

# Debian policy. Lintian runs as a normal user; its warnings are shown.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work" "$work/package"
  chmod 644 "$package"
  as_user=(runuser -u nobody -- env HOME=/tmp)
fi
"${as_user[@]}" lintian --fail-on error --tag-display-limit 0 "$package" || fail "lintian found errors"
echo "package passes"
