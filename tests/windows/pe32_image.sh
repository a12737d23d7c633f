#!/usr/bin/env bash
# The shipped Zelvor.exe itself: a 32-bit GUI program for Windows 4.0 that
# needs only the system's DLLs, imports nothing Windows 98 lacks and carries
# its manifest and version resource.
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
