# A program's manual page, compressed as Debian keeps them and installed beside the program.
include(GNUInstallDirs)
function(quillet_manual_page program source)
  set(manual ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz)
  add_custom_command(OUTPUT ${manual}
                     COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh
                             ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${manual}
                     DEPENDS ${source} VERBATIM)
  add_custom_target(${program}-manual ALL DEPENDS ${manual})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillet-admin)
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quillet-admin)
endfunction()
