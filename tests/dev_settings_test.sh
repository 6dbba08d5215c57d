#!/usr/bin/env bash
# `./dev run` looks for the editor's settings where the editor keeps them.
# bash dev_settings_test.sh <path to dev>
set -euo pipefail
source "$1"
[ "$(uname -s)" = Darwin ] && exit 0
fail=0
expect() {
    local got
    got=$(HOME=/home/p XDG_CONFIG_HOME="$1" settings_file)
    if [ "$got" != "$2" ]; then
        echo "XDG_CONFIG_HOME='$1': looked at $got, the editor uses $2" >&2
        fail=1
    fi
}
expect "/elsewhere/config" "/elsewhere/config/quillmoor/save_editor.json"
expect "" "/home/p/.config/quillmoor/save_editor.json"
expect "relative/config" "/home/p/.config/quillmoor/save_editor.json"
exit "$fail"
