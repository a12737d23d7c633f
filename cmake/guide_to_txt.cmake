# Turns the Russian guide README.ru.md into the plain text that Notepad on
# Russian Windows 98 reads: Windows-1251, CR LF, no Markdown marks.
# The source keeps to what converts plainly: headings underlined with = or -
# (no marks in them), lists, `code`, **bold**, [links](...) and fenced code.
# Usage: cmake -DIN=README.ru.md -DOUT=ZELVOR.TXT -DICONV=iconv -P guide_to_txt.cmake

file(READ ${IN} text)
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()

# Line by line, not as a CMake list: the text holds semicolons, brackets and
# backslashes, which a list would take for its own.
set(plain "")
set(in_code FALSE)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${text}" ${next} -1 text)
  if(line MATCHES "^```")
    if(in_code)
      set(in_code FALSE)
    else()
      set(in_code TRUE)
    endif()
    continue()
  endif()
  if(in_code)
    string(APPEND plain "    ${line}\n")
    continue()
  endif()
  # The link to the English README means nothing beside ZELVOR.TXT.
  if(line MATCHES "^\\[[^]]*\\]\\(README\\.md\\)$")
    continue()
  endif()
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" line "${line}")
  string(REPLACE "`" "" line "${line}")
  string(REPLACE "**" "" line "${line}")
  string(APPEND plain "${line}\n")
endwhile()
if(in_code)
  message(FATAL_ERROR "${IN}: a code block is not closed")
endif()
# Whatever the links dropped at the top leaves blank goes too.
string(REGEX REPLACE "^\n+" "" plain "${plain}")
string(REPLACE "\n" "\r\n" plain "${plain}")

set(utf8 ${OUT}.utf8)
file(WRITE ${utf8} "${plain}")
# iconv fails on any character Windows-1251 lacks, and so does the build.
execute_process(COMMAND ${ICONV} -f UTF-8 -t CP1251 INPUT_FILE ${utf8} OUTPUT_FILE ${OUT}
                RESULT_VARIABLE failed)
file(REMOVE ${utf8})
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${IN}: does not convert to Windows-1251")
endif()
