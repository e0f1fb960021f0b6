# Embeds scripts holding bytes above 127 (an ellipsis, quotes, a backslash and other
# UTF-8) and compiles both results with char signed and unsigned: the embedded form must
# be valid C++ on every platform the package is built for.
#   cmake -DGEN=<quillet_bridge_script_gen> -DCXX=<compiler> -DINCLUDE=<shell include dir>
#         -DWORK=<scratch dir> -P embed_bridge_scripts_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/relay-script.js "(function() {\n  \"use strict\";\n  const t = 'no answer … ë \\\\ \" ';\n})();\n")
file(WRITE ${WORK}/invoke-script.js "(function() {\n  const u = '‘ok’ — ✓';\n})();\n")
foreach(name window-hidden window-visible console-locked bench-probe)
  file(WRITE ${WORK}/${name}-script.js "(function() {\n  const v = '${name} « ü »';\n})();\n")
endforeach()
execute_process(COMMAND ${GEN} ${WORK} ${WORK}/embedded.cpp ${WORK}/embedded_probe.cpp
                RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${generated}")
endif()
foreach(embedded embedded.cpp embedded_probe.cpp)
  foreach(sign -fsigned-char -funsigned-char)
    execute_process(COMMAND ${CXX} -std=c++20 ${sign} -Werror -fsyntax-only -I${INCLUDE}
                            ${WORK}/${embedded}
                    RESULT_VARIABLE compiled ERROR_VARIABLE errors)
    if(NOT compiled EQUAL 0)
      message(FATAL_ERROR "the embedded scripts do not compile with ${sign}:\n${errors}")
    endif()
  endforeach()
endforeach()
