# The time a release's files are dated: SOURCE_DATE_EPOCH when set, otherwise
# the date of the commit checked out in SOURCE_DIR (found with GIT), so that
# the same commit gives the same bytes wherever and whenever it is built.
# Sets epoch, to nothing when neither is known.
# Included by the release scripts, which are run with cmake -P.
set(epoch "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch "")
endif()
