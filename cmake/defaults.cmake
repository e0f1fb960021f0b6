# Flags shared by every target of our own; third-party headers are included as system headers.
set(QUILLET_SAN_FLAGS "")
if(QUILLET_SANITIZE)
  set(QUILLET_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()
if(QUILLET_TSAN)
  set(QUILLET_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(QUILLET_SAN_FLAGS)
  add_compile_options(${QUILLET_SAN_FLAGS})
  add_link_options(${QUILLET_SAN_FLAGS})
endif()

function(quillet_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Werror)
endfunction()
