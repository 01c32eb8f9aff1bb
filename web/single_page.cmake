# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the page in one file (cmake -P): index.html without its loader, and
# its scripts (the one-file program, wasm and pictures inside, then the
# others), in order, in its body.
#   cmake -DPAGE=index.html "-DSCRIPTS=tikholes_single.js|timeline.js" -DOUT=tikholes.html
#         -P single_page.cmake
file(READ ${PAGE} page)
string(FIND "${page}" "<!--loader" loader_at)
string(FIND "${page}" "<!--/loader-->" loader_end)
string(FIND "${page}" "<!--program--><!--/program-->" program_at)
if(loader_at LESS 0 OR loader_end LESS loader_at OR program_at LESS 0)
  message(FATAL_ERROR "${PAGE} has no <!--loader--> or <!--program--> place")
endif()
string(REPLACE "|" ";" scripts "${SCRIPTS}")
set(inline "")
foreach(script IN LISTS scripts)
  file(READ ${script} text)
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "</script" closes)
  if(NOT closes LESS 0)
    message(FATAL_ERROR "${script} holds </script, which would end its script early")
  endif()
  string(APPEND inline "<script>\n${text}\n</script>\n")
endforeach()
string(LENGTH "<!--/loader-->" loader_end_length)
math(EXPR after_loader "${loader_end} + ${loader_end_length}")
string(SUBSTRING "${page}" 0 ${loader_at} head)
string(SUBSTRING "${page}" ${after_loader} -1 rest)
string(REPLACE "<!--program--><!--/program-->" "${inline}" rest "${rest}")
file(WRITE ${OUT}.new "${head}${rest}")
file(RENAME ${OUT}.new ${OUT})
