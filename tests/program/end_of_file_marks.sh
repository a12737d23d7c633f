# Start-up files holding DOS's end-of-file mark (^Z, byte 26), for the
# suites that run the real program with windir C:\WINDOWS. Source check.sh
# first. Each entry of mark_cases is "name|AUTOEXEC.BAT|CONFIG.SYS|both as
# switching on leaves them|both as switching off then leaves them", every
# file as the hex of its bytes.
z=$'\032'
mark_cases=()
add_mark_case() {  # name, then the six files in hex
  local IFS='|'
  mark_cases+=("$*")
}
bytes() { printf '%s' "$@" | hex; }
# The lines given but the last, the setup, then the last line given.
with_batch() { { crlf "${@:1:$#-1}"; setup_batch 'C:\WINDOWS'; crlf "${!#}"; } | hex; }
with_config() { { crlf "${@:1:$#-1}"; setup_config 'C:\WINDOWS'; crlf "${!#}"; } | hex; }
lines() { crlf "$@" | hex; }

# COPY CON with ^Z typed at the end of the last line.
add_mark_case "text and its mark end the last line" \
  "$(bytes $'@ECHO OFF\r\npath c:\\dos' "$z")" "$(bytes $'FILES=30\r\nBUFFERS=20' "$z")" \
  "$(with_batch '@echo off' 'path c:\dos' "$z")" "$(with_config FILES=30 BUFFERS=20 "$z")" \
  "$(lines '@echo off' 'path c:\dos' "$z")" "$(lines FILES=30 BUFFERS=20 "$z")"
add_mark_case "two marks" \
  "$(bytes $'path c:\\dos\r\n' "$z$z")" "$(bytes files=30 "$z$z" $'\r\n')" \
  "$(with_batch '@echo off' 'path c:\dos' "$z$z")" "$(with_config files=30 "$z$z")" \
  "$(lines '@echo off' 'path c:\dos' "$z$z")" "$(lines files=30 "$z$z")"
# The lines after the mark keep their bytes; each gets CR LF as every line.
add_mark_case "lines after the mark" \
  "$(bytes $'path c:\\dos\r\n' "$z" $'\r\ncls\nrem left by an editor')" \
  "$(bytes $'files=30\r\n' "$z" $'\r\ndevice=c:\\old.sys\r\n')" \
  "$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; crlf "$z" cls 'rem left by an editor'; } | hex)" \
  "$( { crlf files=30; setup_config 'C:\WINDOWS'; crlf "$z" 'device=c:\old.sys'; } | hex)" \
  "$(lines '@echo off' 'path c:\dos' "$z" cls 'rem left by an editor')" \
  "$(lines files=30 "$z" 'device=c:\old.sys')"
add_mark_case "a mark inside a line, text after it" \
  "$(bytes $'cls\r\npath c:\\dos' "$z" $'junk\xff\r\nmore')" \
  "$(bytes files=30 "$z" x "$z" $'\r\nbuffers=20\r\n')" \
  "$( { crlf '@echo off' cls 'path c:\dos'; setup_batch 'C:\WINDOWS'; crlf "${z}junk"$'\xff' more; } | hex)" \
  "$( { crlf files=30; setup_config 'C:\WINDOWS'; crlf "${z}x$z" buffers=20; } | hex)" \
  "$(lines '@echo off' cls 'path c:\dos' "${z}junk"$'\xff' more)" \
  "$(lines files=30 "${z}x$z" buffers=20)"
add_mark_case "a lone mark as the last line" \
  "$(bytes $'path c:\\dos\r\n' "$z")" "$(bytes $'files=30\r\n' "$z" $'\r\n')" \
  "$(with_batch '@echo off' 'path c:\dos' "$z")" "$(with_config files=30 "$z")" \
  "$(lines '@echo off' 'path c:\dos' "$z")" "$(lines files=30 "$z")"
# The last header before the mark is a menu choice, so a common one goes in;
# the one after the mark does not count. An echo off before the mark on its
# line goes and the mark stays.
menu=('[menu]' 'menuitem=NET' '[NET]' 'device=net.sys')
add_mark_case "menu blocks with headers after the mark" \
  "$(bytes 'ECHO OFF' "$z" $'\r\nrem')" "$( { crlf "${menu[@]:0:3}"; printf 'device=net.sys%s\r\n[COMMON]\r\n' "$z"; } | hex)" \
  "$( { crlf '@echo off'; setup_batch 'C:\WINDOWS'; crlf "$z" rem; } | hex)" \
  "$( { crlf "${menu[@]}" '[COMMON]'; setup_config 'C:\WINDOWS'; crlf "$z" '[COMMON]'; } | hex)" \
  "$(lines '@echo off' "$z" rem)" "$(lines "${menu[@]}" '[COMMON]' "$z" '[COMMON]')"

mark_field() { cut -d'|' -f"$2" <<<"$1"; }
write_mark_case() {  # entry, AUTOEXEC.BAT, CONFIG.SYS
  mark_field "$1" 2 | unhex >"$2"
  mark_field "$1" 3 | unhex >"$3"
}
check_mark_case() {  # entry, on or off, AUTOEXEC.BAT, CONFIG.SYS
  local at=4
  [ "$2" = off ] && at=6
  check "$(mark_field "$1" 1), $2: AUTOEXEC.BAT" [ "$(hex "$3")" = "$(mark_field "$1" $at)" ]
  check "$(mark_field "$1" 1), $2: CONFIG.SYS" [ "$(hex "$4")" = "$(mark_field "$1" $((at + 1)))" ]
}
