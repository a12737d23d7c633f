# Makes the release zip and its SHA256SUMS in OUT_DIR, the same bytes from the
# same sources wherever and whenever it runs: the entries in a fixed order,
# with fixed permissions, no owner or extra times (zip -X), each dated from
# SOURCE_DATE_EPOCH when set, otherwise from the date of the commit checked
# out in SOURCE_DIR. Zip dates are local times, so zip runs in UTC.
# Usage: cmake -DEXE=... -DGUIDE=... -DLICENSE=... -DNAME=... -DSOURCE_DIR=...
#          -DGIT=... -DZIP=... -DTOUCH=... -DOUT_DIR=... -P release_zip.cmake

# The earliest time a zip entry can carry: 1980-01-01 00:00:00 UTC.
set(earliest 315532800)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
if(epoch STREQUAL "")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit date: the zip's entries are dated 1980-01-01")
  set(epoch ${earliest})
elseif(epoch LESS earliest)
  set(epoch ${earliest})
endif()

set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY_FILE ${EXE} ${stage}/Zelvor.exe)
file(COPY_FILE ${GUIDE} ${stage}/ZELVOR.TXT)
# The licence as Notepad shows it: CR LF.
file(READ ${LICENSE} licence)
string(REPLACE "\r\n" "\n" licence "${licence}")
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${stage}/LICENSE.TXT "${licence}")
set(entries Zelvor.exe ZELVOR.TXT LICENSE.TXT)
foreach(entry IN LISTS entries)
  file(CHMOD ${stage}/${entry} ${mode})
  execute_process(COMMAND ${TOUCH} -d @${epoch} ${stage}/${entry} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# zip adds to an archive that is there: start from none.
set(zip ${OUT_DIR}/${NAME}.zip)
file(REMOVE ${zip} ${OUT_DIR}/SHA256SUMS)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C ${ZIP} -X -D -q -9 ${zip} ${entries}
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})

# As sha256sum writes it, so that sha256sum -c SHA256SUMS checks a download.
file(SHA256 ${zip} hash)
file(WRITE ${OUT_DIR}/SHA256SUMS "${hash}  ${NAME}.zip\n")
