#!/usr/bin/env bash
# The Debian package as its users meet it:
#   package_test.sh DEB BUILD_DIR
# lintian, hardening-check, the manual page and the desktop entry checked by
# their linters; then, as root (apt needs it; CI's machine is a throwaway
# one), the package installed with apt, `sinkos` run from a folder without
# driver files (the same PNG as BUILD_DIR's own binary draws), its manual page
# found by man, and the package removed with nothing of it left. Not as root,
# that part is skipped.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}

# Errors and warnings fail; the info tags are listed in the log.
lintian --fail-on error,warning --info "$deb" 2> >(grep -v 'running with root' >&2) ||
    fail "lintian"

dpkg-deb -x "$deb" "$work/root"

# Hardened as Debian 13 builds by default: hardening-check fails none of its
# checks. Stack clash protection leaves a mark only in a function with a frame
# or allocation that needs probing, which the program has none of, so the
# compiler's flag is looked for in the build itself. The compilers' notes are
# stripped as Debian's packaging strips them.
for binary in usr/bin/sinkos usr/lib/sinkos/sinkos-window.so; do
    report=$(hardening-check --verbose "$work/root/$binary" 2>&1) ||
        fail "hardening-check $binary:"$'\n'"$report"
    ! readelf --section-headers --wide "$work/root/$binary" | grep -q '\.comment' ||
        fail "$binary ships its .comment section"
done
grep -q -- '-fstack-clash-protection' "$build/compile_commands.json" ||
    fail "the build does not compile with -fstack-clash-protection"

page="$work/root/usr/share/man/man1/sinkos.1.gz"
lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
# Within 80 columns where man formats for 80, counted in characters.
widest=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 | LC_ALL=C.UTF-8 wc -L)
[ "$widest" -le 80 ] || fail "the manual page has a line of $widest columns at MANWIDTH=80"
entry="$work/root/usr/share/applications/sinkos.desktop"
lint=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $lint"
[ -z "$lint" ] || fail "desktop-file-validate: $lint"

# The entry starts the packaged binary in a terminal, with the packaged icon.
field() { sed -n "s/^$1=//p" "$entry"; }
[ "$(field Terminal)" = true ] || fail "the desktop entry does not open a terminal"
[ -x "$work/root/usr/bin/$(field Exec)" ] || fail "the desktop entry runs $(field Exec)"
compgen -G "$work/root/usr/share/icons/hicolor/*/apps/$(field Icon).png" >/dev/null ||
    fail "no icon $(field Icon) in the package"
# SDL2 is for the window module alone: recommended, not depended on.
dpkg-deb -f "$deb" Recommends | grep -q 'libsdl2' || fail "SDL2 is not recommended"
! dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "the package depends on SDL2"
# terminfo, which the program loads itself where dpkg-shlibdeps cannot see it:
# the package that holds the library it names is depended on.
soname=$(grep -ao 'libtinfo\.so\.[0-9]*' "$work/root/usr/bin/sinkos" | sort -u)
[ "$(echo "$soname" | wc -w)" -eq 1 ] || fail "the program names terminfo as: $soname"
holder=$(dpkg-query -S "*/$soname" | awk -F: 'NR == 1 { print $1 }')
dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -qx " *$holder\( (.*)\)\?" ||
    fail "the package does not depend on $holder, which holds $soname"

# The page is written from the README's tables: every setting and every status
# in them is on it.
text=$(mandoc -Tascii "$page" | sed 's/.\x08//g')
rows=$(sed -n -e '/^| variable | values | default |$/,/^$/p' -e '/^| status | meaning |$/,/^$/p' \
    "$source_dir/README.md" | grep '^| [`0-9]' | cut -d'|' -f2 | tr -d '`' | sed 's/^ *//; s/ *$//')
[ "$(echo "$rows" | wc -l)" -ge 7 ] || fail "the README's tables were not found"
while IFS= read -r name; do
    grep -qF -- "$name" <<<"$text" || fail "the manual page does not list $name"
done <<<"$rows"

if [ "$(id -u)" -ne 0 ]; then
    echo "package test: installing skipped: apt needs root"
    exit 0
fi

# One run at a time on a machine shared by several builds.
exec 9>/run/lock/sinkos-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' sinkos 2>/dev/null | grep -q 'install ok installed'; then
    fail "sinkos is installed already; remove it first (apt-get purge sinkos)"
fi
apt() { # apt-get's own lines are shown only when it fails
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -qq -y "$@" \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }
}
apt install "$deb" || fail "apt-get install $deb"
trap 'apt purge sinkos; rm -rf "$work"' EXIT
dpkg -L sinkos >"$work/files"

[ "$(command -v sinkos)" = /usr/bin/sinkos ] || fail "sinkos is not /usr/bin/sinkos"
mkdir "$work/elsewhere"
picture() { # DIRECTORY PROGRAM PNG: the snapshot of 0 to 360 drawn there
    (cd "$1" && printf '0 360\n' |
        env -u SINKOS_ADAPTER SINKOS_DISPLAY=none SINKOS_SNAPSHOT="$3" "$2" >"$work/out" 2>"$work/err") ||
        fail "$2 in $1 ended with $?: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "zadej rozsahy x :" ] || fail "$2 wrote: $(cat "$work/out")"
}
picture "$work/elsewhere" sinkos "$work/installed.png"
picture "$build" ./sinkos "$work/built.png"
cmp -s "$work/installed.png" "$work/built.png" ||
    fail "the installed program's picture differs from the build tree's"
# The window module is where the installed binary looks for it: asked for a
# window on a display no server has, it loads the module, which finds no one
# answering (rather than saying the module is missing).
if (cd "$work/elsewhere" && printf '0 360\n' | env -u WAYLAND_DISPLAY DISPLAY=:65000 \
    SINKOS_DISPLAY=window sinkos 2>"$work/err" >/dev/null); then
    fail "a window opened on a display no server has"
fi
grep -q 'no desktop answers' "$work/err" || fail "window: $(cat "$work/err")"
[ "$(man -w sinkos)" = /usr/share/man/man1/sinkos.1.gz ] || fail "man -w sinkos: $(man -w sinkos)"

apt purge sinkos || fail "apt-get purge sinkos"
trap 'rm -rf "$work"' EXIT
! dpkg-query -W -f='${Status}' sinkos 2>/dev/null | grep -q 'installed' ||
    fail "sinkos is still installed"
# Every path it had is gone, or belongs to another package (/usr/bin, say).
while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg-query -S "$path" >/dev/null 2>&1 || fail "left after removal: $path"
done <"$work/files"
echo "package test: lintian, hardening, manual page, desktop entry, install, run, man, removal passed"
