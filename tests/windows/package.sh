#!/usr/bin/env bash
# The release as the package target makes it: a zip holding the very
# Zelvor.exe that was built, the Russian guide, plain text that Notepad on
# Russian Windows 98 shows right (Windows-1251, CR LF, no UTF-8, no Markdown
# marks), made from README.ru.md, which README.md links to and back, and the
# licence; beside it SHA256SUMS. And the same release twice: the sources
# copied to two other folders and built there, one after the other and in
# another time zone, give the same bytes.
# Usage: package.sh CMAKE BUILD_DIR SOURCE_DIR ZIP_NAME ZELVOR_EXE SCRATCH
set -u
source "$(dirname "$0")/../check.sh"
cmake=$1 build=$2 source_dir=$3 zip_name=$4 exe=$5 scratch=$6
export LC_ALL=C
not() { ! "$@"; }

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
"$cmake" --build "$build" --target package >"$scratch/package.log" 2>&1 || cat "$scratch/package.log"
release=$build/release
zip=$release/$zip_name
check "the package is release/$zip_name" [ -f "$zip" ]
check "a zip archive" [ "$(head -c 4 "$zip" | hex)" = 504b0304 ]
(cd "$scratch/unpacked" && "$cmake" -E tar xf "$zip")
entries=$(TZ=UTC0 zipinfo -1 "$zip" | tr '\n' ' ')
check "the zip holds Zelvor.exe, ZELVOR.TXT and LICENSE.TXT in that order, nothing else (got: $entries)" \
  [ "$entries" = "Zelvor.exe ZELVOR.TXT LICENSE.TXT " ]
check "Zelvor.exe byte for byte the built one" cmp -s "$scratch/unpacked/Zelvor.exe" "$exe"
check "SHA256SUMS beside the zip checks it" \
  bash -c "cd '$release' && [ \"\$(cut -d' ' -f3- SHA256SUMS)\" = '$zip_name' ] && sha256sum --quiet -c SHA256SUMS"

# Dated from the commit (or SOURCE_DATE_EPOCH), with no owner, no other times.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null); then
  epoch=315532800
fi
# Zip times have two seconds' grain; zip rounds an odd second up.
want_date=$(TZ=UTC0 date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
dates=$(TZ=UTC0 zipinfo -T -l "$zip" | awk '$NF ~ /^(Zelvor.exe|ZELVOR.TXT|LICENSE.TXT)$/ { print $(NF - 1) }' | sort -u)
check "every entry dated $want_date, the commit's date (got: $(tr '\n' ' ' <<<"$dates"))" [ "$dates" = "$want_date" ]
check "no extra fields (owner, access and change times)" \
  [ "$(zipinfo -v "$zip" | grep -c 'length of extra field: *0 bytes')" = 3 ]
check "every entry -rw-r--r--" [ "$(zipinfo -l "$zip" | grep -c '^-rw-r--r-- ')" = 3 ]

licence=$scratch/unpacked/LICENSE.TXT
[ -f "$licence" ] || licence=/dev/null
check "LICENSE.TXT is LICENSE with CR LF" [ "$(hex "$licence")" = "$(sed 's/$/\r/' "$source_dir/LICENSE" | hex)" ]
check "LICENSE is the MIT licence of the Zelvor authors" \
  grep -qzP '^MIT License\n\nCopyright \(c\) 2026 The Zelvor authors\n\nPermission is hereby granted, free of charge' \
  "$source_dir/LICENSE"

guide=$scratch/unpacked/ZELVOR.TXT
[ -f "$guide" ] || guide=/dev/null
check "guide not empty" [ -s "$guide" ]
check "guide decodes as Windows-1251" iconv -f CP1251 -t UTF-8 -o "$scratch/guide.utf8" "$guide"
check "guide is not UTF-8" not iconv -f UTF-8 -t UTF-8 -o /dev/null "$guide" 2>/dev/null
check "no UTF-8 Cyrillic (D0/D1 then a continuation byte) and no byte-order mark" \
  not grep -qaP '[\xD0\xD1][\x80-\xBF]|^\xEF\xBB\xBF' "$guide"
check "no control character but CR LF" not grep -qaP '[\x00-\x09\x0B\x0C\x0E-\x1F\x7F]' "$guide"
check "every line ends in CR LF" [ "$(grep -ca . "$guide")" = "$(grep -caP '\r$' "$guide")" ]
check "no CR but before LF" [ "$(tr -cd '\r' <"$guide" | wc -c)" = "$(tr -cd '\n' <"$guide" | wc -c)" ]
check "ends in CR LF" [ "$(tail -c 2 "$guide" | hex)" = 0d0a ]
check "no line wider than 76 characters" [ "$(tr -d '\r' <"$guide" | awk 'length($0) > 76' | wc -l)" = 0 ]
check "no Markdown marks left" not grep -qaE '`|\*\*|\]\(' "$guide"

# In Russian: the boxes' texts as the program shows them, and mostly Cyrillic.
text=$scratch/guide.utf8
for phrase in 'Зеловирпанта Windows' 'Зеловирпанта включена' 'Зеловирпанта отключена' 'Application Error' \
  'C:\Zelvor\Zelvor.exe -S' 'Автозагрузка' 'CurrentVersion\Run' '.NEW' '.OLD' '.bak' 'CONFIG.NT' \
  'архиватор' 'запись /S ключом не считается' 'LICENSE.TXT' 'MODE CON CP PREP='; do
  check "guide names $phrase" grep -qF "$phrase" "$text"
done
cyrillic=$(grep -oaP '[\xC0-\xFF\xA8\xB8]' "$guide" | wc -l)
latin=$(grep -oa '[A-Za-z]' "$guide" | wc -l)
echo "guide: $(wc -c <"$guide") bytes, $cyrillic Cyrillic and $latin Latin letters"
check "mostly Cyrillic letters" [ "$cyrillic" -gt $((2 * latin)) ]
# Underlined headings, the underline as long as the heading, as in README.ru.md.
headings() { tr -d '\r' | awk 'prev != "" && /^(=+|-+)$/ { print prev; if (length($0) != length(prev)) print "UNEVEN" } { prev = $0 }'; }
guide_headings=$(headings <"$guide" | iconv -f CP1251 -t UTF-8)
check "guide has headings, each underlined to its length" \
  [ "$(grep -c . <<<"$guide_headings")" -ge 6 -a -z "$(grep -x UNEVEN <<<"$guide_headings")" ]
check "guide's headings are README.ru.md's" [ "$guide_headings" = "$(iconv -f UTF-8 -t CP1251 "$source_dir/README.ru.md" | headings | iconv -f CP1251 -t UTF-8)" ]

# The two READMEs link to each other at their tops.
check "README.md links to README.ru.md at its top" grep -q '](README\.ru\.md)' <(head -5 "$source_dir/README.md")
check "README.ru.md links back at its top" grep -q '](README\.md)' <(head -3 "$source_dir/README.ru.md")
# Two builds of the same sources in other folders, one after the other, the
# second in another time zone and under another umask: the same Zelvor.exe,
# zip and SHA256SUMS as this build's.
copy_sources() {  # into the given folder: what git tracks or would, else all but build/
  mkdir -p "$1"
  if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      tar --null --ignore-failed-read -T - -cf -) 2>/dev/null | tar -xf - -C "$1"
  else
    (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$1"
  fi
}
export SOURCE_DATE_EPOCH=$epoch
again=0
for copy in one/Zelvor "the second copy/src"; do
  copy_sources "$scratch/$copy"
  if [ "$copy" = one/Zelvor ]; then zone=UTC0 mask=022; else zone=VLAT-10 mask=077; fi
  (cd "$scratch/$copy" && umask "$mask" && export TZ=$zone &&
    "$cmake" --preset win32 -DBUILD_TESTING=OFF && "$cmake" --build --preset win32 --target package -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}") \
    >"$scratch/build-$again.log" 2>&1 || tail -20 "$scratch/build-$again.log"
  other=$scratch/$copy/build/win32
  check "build in \"$copy\": the same Zelvor.exe" cmp "$exe" "$other/Zelvor.exe"
  check "build in \"$copy\": the same zip" cmp "$zip" "$other/release/$zip_name"
  check "build in \"$copy\": the same SHA256SUMS" cmp "$release/SHA256SUMS" "$other/release/SHA256SUMS"
  again=$((again + 1))
done
finish "package"
