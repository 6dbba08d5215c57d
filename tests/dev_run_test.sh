#!/usr/bin/env bash
# `./dev run` hands the editor exactly the words after it, a leading "--" taken as the end of the
# dev script's own. Packages, the build and the editor are stand-ins on a private PATH.
# bash dev_run_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/src" "$work/home"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/ninja"
printf '#!/bin/sh\nfor a in "$@"; do echo "[$a]"; done\n' > "$work/build/src/quillmoor"
touch "$work/build/build.ninja"
chmod +x "$work/bin/"* "$work/build/src/quillmoor"

check() {
    local expected=$1
    shift
    local got
    got=$(PATH="$work/bin:$PATH" HOME="$work/home" QUILLMOOR_BUILD_DIR="$work/build" \
        bash "$source_dir/dev" run "$@" | tr '\n' ' ')
    if [ "$got" != "$expected" ]; then
        echo "./dev run $*: the editor got '$got', not '$expected'" >&2
        exit 1
    fi
}

check '[--user-dir] [/u] [--help] ' -- --user-dir /u --help
check '[--help] ' -- --help
check '[--user-dir] [/u] ' --user-dir /u
check '[--user-dir] [/u] [--] [x] ' --user-dir /u -- x
echo "dev run passes its words on"
