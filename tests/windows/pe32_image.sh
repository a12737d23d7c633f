#!/usr/bin/env bash
# The shipped Zelvor.exe itself: a 32-bit GUI program for Windows 4.0 that
# needs only the system's DLLs, imports nothing Windows 98 lacks and carries
# its manifest, icon and version resource, in English and in Russian, with
# the copyright.
# Usage: pe32_image.sh ZELVOR_EXE
set -u
source "$(dirname "$0")/../check.sh"
exe=$1
headers=$(i686-w64-mingw32-objdump -p "$exe")
resources=$(i686-w64-mingw32-windres -i "$exe" -O rc)
dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')

check "PE32" grep -q '^Magic.*(PE32)$' <<<"$headers"
check "GUI subsystem" grep -q '^Subsystem.*(Windows GUI)$' <<<"$headers"
check "only the system's DLLs (got: $dlls)" [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL USER32.DLL " ]
check "manifest" grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$resources"
check "runs as the invoker" grep -q 'requestedExecutionLevel level=""asInvoker""' <<<"$resources"
check "version resource" grep -q '^1 VERSIONINFO' <<<"$resources"
check "product name" grep -q 'VALUE "ProductName", "Zelvor"' <<<"$resources"
check "file description" grep -q 'VALUE "FileDescription", "' <<<"$resources"
check "subsystem version 4.0" grep -qzP 'MajorSubsystemVersion\t4\nMinorSubsystemVersion\t0\n' <<<"$headers"
check "version resource for both families (VOS__WINDOWS32)" grep -qE '^ *FILEOS 0x0*4$' <<<"$resources"

# Properties in Russian: the Russian block holds a Russian description.
russian=$(sed -n '/BLOCK "041904E3"/,/END/s/^ *VALUE "FileDescription", L"\(.*\)"$/\1/p' <<<"$resources")
# windres writes each non-ASCII character as \xNNNN: back to UTF-8.
utf16be=""
while [ -n "$russian" ]; do
  if [[ $russian =~ ^\\x([0-9a-fA-F]{4})(.*)$ ]]; then
    utf16be+=${BASH_REMATCH[1]}
    russian=${BASH_REMATCH[2]}
  else
    utf16be+=$(printf '00%02x' "'${russian:0:1}")
    russian=${russian:1}
  fi
done
description=$(unhex <<<"$utf16be" | iconv -f UTF-16BE -t UTF-8)
echo "Russian description: $description"
check "Russian file description in Cyrillic" grep -q 'русскую настройку' <<<"$description"
# A version block for each language, each resource tagged with its own
# language and naming only its own translation: Russian (0x0419) in
# Windows-1251, English (0x0409) in Unicode.
versions=$(awk '/^LANGUAGE / { language = $2 $3 } /^1 VERSIONINFO/ { on = 1 }
                on && /BLOCK "[0-9A-F]+"/ { block = $2 }
                on && /"Translation"/ { print language, block, $3, $4; on = 0 }' <<<"$resources" | sort)
check "two version blocks, each tagged with its language (got: $(tr '\n' ';' <<<"$versions"))" \
  [ "$versions" = "$(printf '%s\n' '25,1 "041904E3" 0x419, 1251' '9,1 "040904B0" 0x409, 1200')" ]
check "a copyright line in English" grep -q 'VALUE "LegalCopyright", "Copyright (c) 2026 The Zelvor authors' <<<"$resources"
check "a copyright line in Russian (the sign, then Cyrillic)" \
  grep -qE 'VALUE "LegalCopyright", L"\\251 \\x04' <<<"$resources"

# The icon Explorer shows: 16x16 and 32x32, each in 16 and 256 colours, all
# uncompressed bitmaps (no PNG, which Windows 98 cannot read).
group=$(awk '/RT_GROUP_ICON/ { on = 1 } on && /Element no/ { print } on && /^END/ { exit }' <<<"$resources")
elements=$(sed -E 's/^ *"\\([0-7]+)\\([0-7]+)\\([0-7]+)\\[0-7]+", *([0-9]+), *([0-9]+), *(0x[0-9a-f]+)L, *([0-9]+).*/\1 \2 \3 \4 \5 \7/' <<<"$group" |
  while read -r width height colours planes bits index; do
    [ -n "$index" ] || continue
    echo "$((8#$width)) $((8#$height)) $((8#$colours)) $planes $bits $index"
  done)
check "icon group: 16x16 and 32x32 in 16 and 256 colours (got: $(tr '\n' ';' <<<"$elements"))" \
  [ "$(cut -d' ' -f1-5 <<<"$elements" | sort | tr '\n' ';')" = "16 16 0 1 8;16 16 16 1 4;32 32 0 1 8;32 32 16 1 4;" ]
while read -r width height colours planes bits index; do
  # The image's first five 32-bit words: header size, width, twice the
  # height (colours and mask), planes and bits, compression.
  header=$(awk -v id="$index" '$1 == id && $2 == 3 { on = 1; next } on && /^END/ { exit }
             on && /0x/ { gsub(/[ ,]+/, " "); printf "%s", $0 }' <<<"$resources" | cut -d' ' -f2-6)
  want="0x28L $(printf '0x%xL 0x%xL 0x%xL' "$width" $((2 * height)) $((bits * 65536 + 1))) 0x0L"
  check "icon $index: a ${width}x$height bitmap of $bits bits (got: $header)" [ "$header" = "$want" ]
done <<<"$elements"

# Every import, by DLL, against what Windows 98 exports.
imports=$(awk '/DLL Name:/ { dll = toupper($3); sub(/\.DLL$/, "", dll) }
               dll != "" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }
               /^$/ { dll = "" }' <<<"$headers")
echo "imports: $(wc -l <<<"$imports")"
outside=()
while read -r dll name; do
  list=$(dirname "$0")/win98/$dll.txt
  [ -f "$list" ] && grep -qxF "$name" "$list" || outside+=("$dll!$name")
done <<<"$imports"
check "at least the program's own imports were read" [ "$(grep -c . <<<"$imports")" -ge 20 ]
check "no import outside the Windows 98 lists (got: ${outside[*]})" [ "${#outside[@]}" = 0 ]
for name in GetModuleHandleExA ReplaceFileA GetTickCount64 AddVectoredExceptionHandler; do
  check "does not import $name" [ -z "$(grep -w "$name" <<<"$imports")" ]
done

size=$(stat -c %s "$exe")
echo "Zelvor.exe: $size bytes"
check "at most 256 KiB" [ "$size" -le 262144 ]
finish "pe32 image"
