# Builds the Mozilla root list (Debian's ca-certificates bundle) into quillet_core as a byte
# array, so the API client never reads the system trust store.
#
# Included from core/CMakeLists.txt; also runs in script mode to write the source:
#   cmake -DCA_DIR=... -DCA_OUT=... -P ca_blob.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB certs "${CA_DIR}/*.crt")
  list(SORT certs)
  if(NOT certs)
    message(FATAL_ERROR "no certificates in ${CA_DIR}")
  endif()
  set(pem "")
  foreach(cert ${certs})
    file(READ "${cert}" text)
    string(APPEND pem "${text}")
    if(NOT text MATCHES "\n$")
      string(APPEND pem "\n")
    endif()
  endforeach()
  file(WRITE "${CA_OUT}.pem" "${pem}")
  file(READ "${CA_OUT}.pem" hex HEX)
  file(REMOVE "${CA_OUT}.pem")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  file(WRITE "${CA_OUT}.tmp"
       "// Generated at build time from ${CA_DIR}; do not edit.\n"
       "#include <cstddef>\n#include <cstdint>\n\n"
       "namespace quillet::core {\n"
       "extern const uint8_t kCaBundle[];\n"
       "extern const size_t kCaBundleSize;\n"
       "const uint8_t kCaBundle[] = {\n${bytes}\n};\n"
       "const size_t kCaBundleSize = ${size};\n"
       "}  // namespace quillet::core\n")
  file(RENAME "${CA_OUT}.tmp" "${CA_OUT}")
  return()
endif()

set(QUILLET_CA_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Folder of the Mozilla root certificates to build in")
file(GLOB QUILLET_CA_FILES CONFIGURE_DEPENDS "${QUILLET_CA_DIR}/*.crt")
if(NOT QUILLET_CA_FILES)
  message(FATAL_ERROR "no root certificates in ${QUILLET_CA_DIR} (install ca-certificates)")
endif()
set(QUILLET_CA_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/ca_blob.cpp")
add_custom_command(
  OUTPUT "${QUILLET_CA_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND ${CMAKE_COMMAND} -DCA_DIR=${QUILLET_CA_DIR} -DCA_OUT=${QUILLET_CA_SOURCE}
          -P "${CMAKE_SOURCE_DIR}/cmake/ca_blob.cmake"
  DEPENDS ${QUILLET_CA_FILES} "${CMAKE_SOURCE_DIR}/cmake/ca_blob.cmake"
  COMMENT "Embedding the Mozilla root certificates"
  VERBATIM)
target_sources(quillet_core PRIVATE "${QUILLET_CA_SOURCE}")
