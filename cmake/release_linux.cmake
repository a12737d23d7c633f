# Makes the Linux release in OUT_DIR: the static program Zelvor, its Debian
# package and SHA256SUMS, the same bytes from the same sources wherever and
# whenever it runs. CPack dates every entry of the package from
# SOURCE_DATE_EPOCH, set here from the commit (cmake/source_date.cmake),
# and gives each entry root as its owner and the mode the install rules set
# (folders: under umask 022).
# Usage: cmake -DCPACK=... -DCONFIG=... -DEXE=... -DSOURCE_DIR=... -DGIT=...
#          -DTOUCH=... -DOUT_DIR=... -P release_linux.cmake
# Without a date, the zip's earliest one, 1980-01-01: Debian's archive and
# lintian refuse files dated before 1975 as broken clocks.
set(earliest 315532800)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
if(epoch STREQUAL "")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit date: the release is dated 1980-01-01")
  set(epoch ${earliest})
endif()

file(REMOVE_RECURSE ${OUT_DIR})
set(work ${OUT_DIR}/cpack)
# The package's folders get the modes CPack makes them with, so the umask is
# set rather than taken from whoever builds it.
execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh
                        ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${CPACK} --config ${CONFIG} -B ${work}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB deb RELATIVE ${work} ${work}/*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "CPack made ${count} packages in ${work}, not one")
endif()
file(COPY_FILE ${work}/${deb} ${OUT_DIR}/${deb})
file(REMOVE_RECURSE ${work})
file(COPY_FILE ${EXE} ${OUT_DIR}/Zelvor)
file(CHMOD ${OUT_DIR}/Zelvor
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(entry Zelvor ${deb})
  execute_process(COMMAND ${TOUCH} -d @${epoch} ${OUT_DIR}/${entry} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# As sha256sum writes it, so that sha256sum -c SHA256SUMS checks a download.
file(SHA256 ${OUT_DIR}/Zelvor exe_hash)
file(SHA256 ${OUT_DIR}/${deb} deb_hash)
file(WRITE ${OUT_DIR}/SHA256SUMS "${exe_hash}  Zelvor\n${deb_hash}  ${deb}\n")
