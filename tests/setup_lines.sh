# The Russian console setup as the program writes it: the one place the shell
# tests, the benchmarks and the package tests spell its lines, markers and
# driver files. check.sh sources it; the lines need its crlf and hex.

# The markers each file's lines carry, in the order of the lines below; all
# of them together, CONFIG.SYS's first, as the program looks for them: a file
# pair holding each of them is on.
config_markers=('country' 'display.sys')
batch_markers=('con codepage prepare' 'con codepage select' 'keyb')
setup_markers=("${config_markers[@]}" "${batch_markers[@]}")
# The files of the Windows COMMAND folder that the lines name, in order.
setup_drivers=(country.sys display.sys ega3.cpi keybrd3.sys)

# The lines switching on adds for the given windir, each followed by CR LF.
setup_config() {
  crlf "Country=007,866,$1\\COMMAND\\country.sys" "DeviceHigh=$1\\COMMAND\\display.sys con=(ega,,1)"
}
setup_batch() {
  crlf "lh mode con codepage prepare=((866) $1\\COMMAND\\ega3.cpi)" 'lh mode con codepage select=866' \
    "lh keyb ru,,$1\\COMMAND\\keybrd3.sys"
}
# How many lines switching on adds to each file, and to both, besides
# "@echo off".
setup_config_count() { setup_config x | grep -c $'\r$'; }
setup_batch_count() { setup_batch x | grep -c $'\r$'; }
setup_line_count() { echo $(($(setup_config_count) + $(setup_batch_count))); }

# Puts the driver files the lines name into the given COMMAND folder, empty
# and in capitals as a DOS disk holds them, so that no switch warns.
put_setup_drivers() {
  local driver
  for driver in "${setup_drivers[@]}"; do touch "$1/${driver^^}"; done
}

# Whether the file holds the lines switching on adds to it, in one run, for
# the windir given (C:\WINDOWS when none is). The pattern goes as a file: a
# long windir makes it too long for an argument.
holds_setup_config() { grep -qF -f <(setup_config "${2-C:\\WINDOWS}" | hex) <<<"$(hex "$1")"; }
holds_setup_batch() { grep -qF -f <(setup_batch "${2-C:\\WINDOWS}" | hex) <<<"$(hex "$1")"; }
# Whether both files of the drive folder hold the setup.
holds_setup() { holds_setup_config "$1/CONFIG.SYS" && holds_setup_batch "$1/AUTOEXEC.BAT"; }
