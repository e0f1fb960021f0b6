# Embeds two scripts holding bytes above 127 (an ellipsis, quotes, a backslash and other
# UTF-8) and compiles the result with char signed and unsigned: the embedded form must
# be valid C++ on every platform the package is built for.
#   cmake -DGEN=<quillet_bridge_script_gen> -DCXX=<compiler> -DINCLUDE=<shell include dir>
#         -DWORK=<scratch dir> -P embed_bridge_scripts_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/relay.js "(function() {\n  \"use strict\";\n  const t = 'no answer … ë \\\\ \" ';\n})();\n")
file(WRITE ${WORK}/invoke.js "(function() {\n  const u = '‘ok’ — ✓';\n})();\n")
execute_process(COMMAND ${GEN} ${WORK}/relay.js ${WORK}/invoke.js ${WORK}/embedded.cpp
                RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${generated}")
endif()
foreach(sign -fsigned-char -funsigned-char)
  execute_process(COMMAND ${CXX} -std=c++20 ${sign} -Werror -fsyntax-only -I${INCLUDE}
                          ${WORK}/embedded.cpp
                  RESULT_VARIABLE compiled ERROR_VARIABLE errors)
  if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "the embedded scripts do not compile with ${sign}:\n${errors}")
  endif()
endforeach()
