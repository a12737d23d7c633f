# Shared by the tests that read a FAT image a power cut left in the middle of
# a switch (source it): what such a disk must hold. The caller fills
# old_text[CASE/FILE] and new_text[CASE/FILE] (each text in hex) and
# case_masks[CASE] (CONFIG.SYS's mask, then AUTOEXEC.BAT's), and names the
# filler files it put before the two F00.TXT to F99.TXT.
#
# With backups_img set to a FAT image of the backup folder, a start-up file
# that holds neither text in a SNAP counts as old where a backup of it there
# holds the old text whole, and after a run no backup may be left there.
#   judge_disk KIND IMAGE CASE   KIND SNAP, a cut in the middle, FINAL, the
#                                disk after the run (switched: new/new), or AGAIN, the disk after
#                                the next run on what a cut left (judged as
#                                FINAL but for what only the cut could leave:
#                                clusters no file holds, FAT copies that
#                                differ, the dirty bit, the archive bit, a
#                                .NEW file holding no start of either text
#                                that the run named in $again_said; the
#                                texts, which that run switched once more,
#                                are the caller's to judge); appends each fault to
#                                $bad ("...; "), sets $pair (old/new of each
#                                file) and $unheld (a note where some of what
#                                fsck.fat -n finds is only space no file holds)

rhs() { tr -d 'A' <<<"$1"; }  # the bits a power cut must not take

# Whether the next run's warnings name the file (in any letter case: an
# msdos mount shows names in small letters) with the words.
named_in_again() {  # file, words
  sed 's/Zelvor: /\n/g' <<<"${again_said:-}" | grep -iF "/$1\" " | grep -qF "$2"
}

# A case's FAT image of $size_kb KB, one sector a cluster: the filler files
# first (their entries take the first slots), then the old texts of TREE's
# before/ with the masks given.
#   case_image CASE IMAGE TREE FILLERS CONFIG_MASK BATCH_MASK
case_image() {
  local n
  mkfs.vfat -s 1 -C "$2" "$size_kb" >/dev/null || { echo "FAILED: mkfs.vfat"; exit 1; }
  for n in $(seq -w 1 "$4"); do
    echo "filler $n" >"$3/F$n.TXT"
    mcopy -i "$2" "$3/F$n.TXT" ::/ || exit 1
  done
  mcopy -i "$2" "$3/before/AUTOEXEC.BAT" ::/ && mcopy -i "$2" "$3/before/CONFIG.SYS" ::/ &&
    mattrib -i "$2" $(flags "$5") ::/CONFIG.SYS &&
    mattrib -i "$2" $(flags "$6") ::/AUTOEXEC.BAT || { echo "FAILED: making $1"; exit 1; }
}

# The two texts of a case as the program itself makes them: the files of
# FROM as they are (before/) and switched once on the host (after/), into
# old_text and new_text; each must change.
#   case_texts CASE TREE FROM ZELVOR
case_texts() {
  local file
  mkdir -p "$2/before" "$2/after"
  cp "$3"/* "$2/before/"
  cp "$3"/* "$2/after/"
  ZELVOR_DRIVE_C=$2/after windir='C:\WINDOWS' "$4" >/dev/null 2>&1 ||
    { echo "FAILED: switching $1 on the host"; exit 1; }
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    old_text[$1/$file]=$(hex "$2/before/$file")
    new_text[$1/$file]=$(hex "$2/after/$file")
    check "$1: $file changes" [ "${old_text[$1/$file]}" != "${new_text[$1/$file]}" ]
  done
}

# The backups of a start-up file on a backup folder's FAT, by their names.
backups_of() {  # FAT image, file (a pattern)
  mdir -b -i "$1" ::/ 2>/dev/null | sed 's|^::/||' | grep -i "^$2\.Zelvor-.*\.bak$"
}
# Whether a backup of the file there holds its old text whole: after its
# header's last line ("header 8 " and eight hex digits) the old text, then
# what of the new one the old lacks.
holds_old_in_backup() {  # FAT image or empty, file, case
  local backup bytes
  [ -n "$1" ] || return 1
  for backup in $(backups_of "$1" "$2"); do
    bytes=$(text "$1" "$backup")
    [ "${bytes#*686561646572203820}" != "$bytes" ] || continue
    bytes=${bytes#*686561646572203820}
    bytes=${bytes:18}
    [ "${bytes:0:${#old_text[$3/$2]}}" != "${old_text[$3/$2]}" ] || return 0
  done
  return 1
}

sorted_letters() {  # mattrib's columns -> the letters, sorted
  local out='' letter
  for letter in A H R S; do [[ $1 == *$letter* ]] && out+=$letter; done
  echo "$out"
}

# What fsck.fat says beyond its own lines and the dirty bit: the findings,
# one a line (a finding's indented lines joined to it).
findings() {
  fsck.fat -n "$1" 2>&1 | grep -v -e '^fsck.fat ' -e 'files, .* clusters$' -e '^Leaving filesystem unchanged' \
    -e 'Dirty bit is set' -e 'Automatically removing dirty bit' -e '^ *Fs was not properly unmounted' -e '^$' |
    awk '/^ / { sub(/^ +/, " "); line = line $0; next } { if (line != "") print line; line = $0 } END { if (line != "") print line }'
}

text() { mcopy -n -i "$1" "::/$2" - 2>/dev/null | hex; }

# A finding fsck.fat may make where docs/saving.md says what to do: space
# that no file holds, which fsck.fat or ScanDisk gives back.
allowed_finding() {
  [[ $1 =~ ^Reclaimed\ [0-9]+\ unused\ clusters?\ \([0-9]+\ bytes\)(\ in\ [0-9]+\ chains?)?\.$ ]]
}

judge_disk() {  # SNAP or FINAL, image, case
  local kind=$1 img=$2 name=$3 file mask got line of
  local -a masks
  local -A want state listed
  unheld=''
  read -ra masks <<<"${case_masks[$name]}"
  want=([CONFIG.SYS]=$(letters "${masks[0]}") [AUTOEXEC.BAT]=$(letters "${masks[1]}"))
  while IFS= read -r line; do
    file=${line:13}
    file=${file#::/}
    [ -n "$file" ] && listed[$file]=$(sorted_letters "${line:0:13}")
  done < <(mattrib -i "$img" '::/*' 2>/dev/null)
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    if [ -z "${listed[$file]+set}" ]; then
      bad+="$file missing; "
      continue
    fi
    mask=${listed[$file]}
    got=$(text "$img" "$file")
    if [ "$got" = "${new_text[$name/$file]}" ]; then
      state[$file]=new
    elif [ "$got" = "${old_text[$name/$file]}" ]; then
      state[$file]=old
    elif [ "$kind" = SNAP ] && holds_old_in_backup "${backups_img:-}" "$file" "$name"; then
      # A rewrite in place cut short: its backup holds the old text whole.
      state[$file]=old
      unheld+=" ($file from its backup)"
    elif [ "$kind" != AGAIN ]; then
      bad+="$file holds neither text; "
    fi
    if [ "$kind" = FINAL ]; then
      [ "$mask" = "${want[$file]}" ] || bad+="$file's mask is ${mask:-none}, not ${want[$file]:-none}; "
    else
      [ "$(rhs "$mask")" = "$(rhs "${want[$file]}")" ] ||
        bad+="$file's mask is ${mask:-none}, not ${want[$file]:-none} but for A; "
    fi
  done
  pair="${state[CONFIG.SYS]:-?}/${state[AUTOEXEC.BAT]:-?}"
  case $kind/$pair in
    FINAL/new/new | AGAIN/* | SNAP/old/old | SNAP/new/new | SNAP/new/old) ;;
    FINAL/*) bad+="not switched (the pair is $pair); " ;;
    *) bad+="the pair is $pair; " ;;
  esac
  if [ "$kind" != SNAP ] && [ -n "${backups_img:-}" ]; then
    local backup
    for backup in $(backups_of "$backups_img" '.*'); do
      # Cut while it was made, before its header was whole on the disk: not
      # known to be the program's, the next run leaves it and names it (the
      # file it was made of was not yet touched).
      if [ "$kind" = AGAIN ] && ! grep -q 686561646572203820 <<<"$(text "$backups_img" "$backup")" &&
        named_in_again "$backup" 'is not known to be a backup of'; then
        unheld+=" ($backup named and left)"
      else
        bad+="a backup left; "
      fi
    done
  fi
  for file in "${!listed[@]}"; do
    mask=${listed[$file]}
    case $file in
      CONFIG.SYS | AUTOEXEC.BAT | F[0-9][0-9].TXT) ;;
      CONF????.NEW | AUTO????.NEW)
        of=CONFIG.SYS
        [ "${file#AUTO}" = "$file" ] || of=AUTOEXEC.BAT
        got=$(text "$img" "$file")
        if [ "$kind" = AGAIN ] && [ -n "$got" ] && [ "${new_text[$name/$of]#"$got"}" = "${new_text[$name/$of]}" ] &&
          [ "${old_text[$name/$of]#"$got"}" = "${old_text[$name/$of]}" ] &&
          named_in_again "$file" 'is not known to be left by a save'; then
          # Its entry reached the disk before its data: holding no start of
          # a text the run could write, it is not known to be the
          # program's, so the next run leaves it and names it.
          unheld+=" ($file named and left)"
        elif [ "$kind" != SNAP ]; then
          bad+="$file left; "
        else
          [ -z "$(rhs "$mask")" ] || bad+="$file left with $mask, which DOS hides or will not delete; "
          [ "${new_text[$name/$of]#"$got"}" != "${new_text[$name/$of]}" ] || [ -z "$got" ] ||
            bad+="$file is not a start of the new text; "
        fi
        ;;
      *) bad+="$file left; " ;;
    esac
  done
  local found
  found=$(findings "$img")
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if [ "$kind" != FINAL ] && allowed_finding "$line"; then
      [[ $unheld == *'no file holds'* ]] || unheld+=' (clusters no file holds)'
    elif [ "$kind" = AGAIN ] && [ "$line" = 'FATs differ but appear to be intact. Using first FAT.' ]; then
      unheld+=' (FATs differ)'
    else
      bad+="fsck.fat: $line; "
    fi
  done <<<"$found"
}
