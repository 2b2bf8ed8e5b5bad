#!/usr/bin/env bash
# Installs the build under a temporary prefix and runs the converter's test
# against the installed executable.
#   installed_test.sh <build folder> <cli_test.sh> <golden folder>
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >"$prefix/install.log" || { cat "$prefix/install.log"; exit 1; }
bash "$2" "$prefix/bin/quillmark-reader" "$3"
