#!/usr/bin/env bash
# The release zip as the package target makes it: the very Zelvor.exe that was
# built and the Russian guide, plain text that Notepad on Russian Windows 98
# shows right (Windows-1251, CR LF, no UTF-8, no Markdown marks), made from
# README.ru.md, which README.md links to and back.
# Usage: package.sh CPACK CPACK_CONFIG ZIP_NAME ZELVOR_EXE SOURCE_DIR SCRATCH
set -u
source "$(dirname "$0")/../check.sh"
cpack=$1 config=$2 zip_name=$3 exe=$4 source_dir=$5 scratch=$6
export LC_ALL=C
not() { ! "$@"; }

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
"$cpack" --config "$config" -B "$scratch" >"$scratch/cpack.log" 2>&1 || cat "$scratch/cpack.log"
zip=$scratch/$zip_name
check "the package is $zip_name" [ -f "$zip" ]
check "a zip archive" [ "$(head -c 4 "$zip" | hex)" = 504b0304 ]
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
check "the zip holds Zelvor.exe and ZELVOR.TXT, nothing else (got: $(cd "$scratch/unpacked" && find . -type f | sort | tr '\n' ' '))" \
  [ "$(cd "$scratch/unpacked" && find . -type f -o -type d ! -name . | sort | tr '\n' ' ')" = "./ZELVOR.TXT ./Zelvor.exe " ]
check "Zelvor.exe byte for byte the built one" cmp -s "$scratch/unpacked/Zelvor.exe" "$exe"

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
  'C:\Zelvor\Zelvor.exe -S' 'Автозагрузка' 'CurrentVersion\Run' '.NEW' '.OLD' '.bak' 'CONFIG.NT'; do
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
finish "package"
