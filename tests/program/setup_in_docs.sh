#!/usr/bin/env bash
# What the user reads of the setup is what the program writes and looks for:
# --help, the manual page, README.md and README.ru.md each name every marker,
# and name no other; the READMEs show the lines as switching on writes them;
# the manual page and the READMEs name the driver files the lines name. The
# fixture the texts are held to is first held to the built program. Texts
# are compared as sentences, whatever their line breaks and markup.
# Usage: setup_in_docs.sh ZELVOR SOURCE_DIR
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$1 source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive
mkdir "$drive"

# The fixture's markers are the program's: files holding each of them, one
# to a line, are on, and with any one of them left out they are not.
state_of() {  # the markers in AUTOEXEC.BAT; prints the state a switch leaves
  crlf 'path c:\dos' "${@/#/rem }" >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  ZELVOR_DRIVE_C=$drive LC_ALL=C.UTF-8 windir='C:\WINDOWS' "$zelvor" 2>/dev/null
}
check "every marker of the fixture: the setup was on" [ "$(state_of "${setup_markers[@]}")" = 'Зеловирпанта отключена' ]
for n in "${!setup_markers[@]}"; do
  others=("${setup_markers[@]:0:n}" "${setup_markers[@]:n+1}")
  check "all but '${setup_markers[n]}': the setup was off" [ "$(state_of "${others[@]}")" = 'Зеловирпанта включена' ]
done

# Each text as one line a paragraph, without its markup: backticks and bold
# marks of Markdown; the manual page as man shows it, on lines too long to
# break.
paragraphs() { awk 'NF { printf "%s%s", (open ? " " : ""), $0; open = 1; next } open { print ""; open = 0 } END { if (open) print "" }'; }
markdown() { sed 's/`//g; s/\*\*//g' "$source_dir/$1" | paragraphs; }
declare -A texts
texts[help]=$("$zelvor" --help | paragraphs)
texts[page]=$(groff -man -Tutf8 -P-c -P-b -P-u -rLL=5000n "$source_dir/docs/Zelvor.1.in" 2>/dev/null |
  sed 's/^ *//' | paragraphs)
texts[readme]=$(markdown README.md)
texts[guide]=$(markdown README.ru.md)

# The items a text lists after the first place that matches `before`, up to
# the first that matches `after` (Perl patterns), one to a line, sorted: a
# list of "a, b and c", "a, b и c" or "a, b, c".
listed() {  # text, before, after
  perl -ne 'BEGIN { ($from, $to) = splice @ARGV, 0, 2 } if (/$from(.*?)$to/) { print join "\n", split /\s*,\s*|\s+and\s+|\s+и\s+/, $1; print "\n"; exit }' \
    "$2" "$3" <<<"$1" | sort
}
sorted() { printf '%s\n' "$@" | sort; }
markers=$(sorted "${setup_markers[@]}")
for doc in 'help|markers of the setup are there \(|\)' 'page|markers, in any letter case: |\.(?: |$)' \
  'readme|markers, in any letter case: |\.(?: |$)' 'guide|маленькими буквами: |\.(?: |$)'; do
  IFS='|' read -r name before after <<<"$doc"
  got=$(listed "${texts[$name]}" "$before" "$after")
  check "$name names the markers as the program has them: got [$(tr '\n' ';' <<<"$got")]" [ "$got" = "$markers" ]
done

# How many markers the English texts say there are.
count_words=(zero one two three four five six seven eight nine ten eleven twelve)
count_word=${count_words[${#setup_markers[@]}]}
for name in help page readme; do
  said=$(grep -oiwE "($(IFS='|'; echo "${count_words[*]}")) markers" <<<"${texts[$name]}" | sort -u)
  check "$name: '$count_word markers' and no other count ($(tr '\n' ';' <<<"$said"))" \
    [ "$said" = "$count_word markers" ]
done

# The READMEs show each file's lines, for windir C:\WINDOWS, as a block of
# their own; README.md's dry run adds them all.
blocks() {  # the file's fenced blocks, each on one line, its lines joined by |
  awk '/^```/ { if (open) { print block; open = 0 } else { open = 1; block = "" } next }
    open { block = block (block == "" ? "" : "|") $0 }' "$source_dir/$1"
}
joined() { tr -d '\r' | paste -sd '|'; }
for readme in README.md README.ru.md; do
  for file in config batch; do
    lines=$("setup_$file" 'C:\WINDOWS' | joined)
    check "$readme shows the $file lines as one block" grep -qxF "$lines" <(blocks "$readme")
  done
done
while IFS= read -r line; do
  check "README.md's dry run adds '$line'" grep -qxF "+$line" "$source_dir/README.md"
done < <({ setup_config 'C:\WINDOWS'; setup_batch 'C:\WINDOWS'; } | tr -d '\r')

# The driver files, in the list that begins with COMMAND\ (README.md adds
# that their letter case does not matter).
drivers=$(sorted "${setup_drivers[@]^^}")
for name in page readme guide; do
  got=$(listed "${texts[$name]}" '\(COMMAND\\' '\)' | grep -vx 'in any letter case')
  check "$name names the driver files the lines name: got [$(tr '\n' ';' <<<"$got")]" [ "$got" = "$drivers" ]
done

finish "the setup in the docs"
