# The Russian console setup as the program writes it: the one place the shell
# tests spell its lines, markers and driver files. check.sh sources it.

# The markers, in the order of the lines below: a file holding each of them is
# on.
setup_markers=('country' 'display.sys' 'con codepage prepare' 'con codepage select' 'keyb')
# The files of the Windows COMMAND folder that the lines name.
setup_drivers=(country.sys display.sys ega3.cpi keybrd3.sys)

# The lines switching on adds for the given windir, each followed by CR LF.
setup_config() {
  crlf "Country=007,866,$1\\COMMAND\\country.sys" "DeviceHigh=$1\\COMMAND\\display.sys con=(ega,,1)"
}
setup_batch() {
  crlf "lh mode con codepage prepare=((866) $1\\COMMAND\\ega3.cpi)" 'lh mode con codepage select=866' \
    "lh keyb ru,,$1\\COMMAND\\keybrd3.sys"
}
# How many lines switching on adds to both files, besides "@echo off".
setup_line_count() { { setup_config x; setup_batch x; } | grep -c $'\r$'; }

# Whether the file holds the lines switching on adds to it, in one run, for
# the windir given (C:\WINDOWS when none is). The pattern goes as a file: a
# long windir makes it too long for an argument.
holds_setup_config() { grep -qF -f <(setup_config "${2-C:\\WINDOWS}" | hex) <<<"$(hex "$1")"; }
holds_setup_batch() { grep -qF -f <(setup_batch "${2-C:\\WINDOWS}" | hex) <<<"$(hex "$1")"; }
# Whether both files of the drive folder hold the setup.
holds_setup() { holds_setup_config "$1/CONFIG.SYS" && holds_setup_batch "$1/AUTOEXEC.BAT"; }
