#!/usr/bin/env bash
# The folders of src/ stand in layers, each using only those below it, so
# that none is in a circle and the product never reaches into what only the
# tests use; and only src/platform speaks to the operating system.
# Usage: layering.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/../check.sh"
cd "$1"

# Bottom to top: a folder may include its own files and those of the folders
# before it.
layers=(base platform config_files codepage_switch run)

below_or_same() { # folder included-folder
  local layer
  for layer in "${layers[@]}"; do
    [ "$layer" = "$2" ] && return 0
    [ "$layer" = "$1" ] && return 1
  done
  return 1
}

found=$(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
check "src has files in every layer" [ "$(for f in $found; do echo "${f#src/}"; done | cut -d/ -f1 | sort -u | tr '\n' ' ')" = \
  "$(printf '%s\n' "${layers[@]}" | sort | tr '\n' ' ')" ]

wrong_layer=() os_header=()
for file in $found; do
  folder=${file#src/}
  folder=${folder%%/*}
  while IFS= read -r included; do
    below_or_same "$folder" "${included%%/*}" || wrong_layer+=("$file includes $included")
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  # The C++ library's headers have neither an ending nor a folder; anything
  # else in angle brackets is the system's.
  if [ "$folder" != platform ]; then
    while IFS= read -r included; do
      case $included in */* | *.h) os_header+=("$file includes <$included>") ;; esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
  fi
done
check "every include of src/ is of its own layer or one below: ${wrong_layer[*]:-}" [ "${#wrong_layer[@]}" -eq 0 ]
check "only src/platform includes a system header: ${os_header[*]:-}" [ "${#os_header[@]}" -eq 0 ]
finish layering
