# What makes the programs at home on a Debian system besides their binaries: the manual pages,
# the bash and zsh completions, and the software-centre data (AppStream metainfo) of the program.
# Each file goes with its program's install component, so into that program's package.

# Manual pages: docs/man/NAME.SECTION in man(7) macros, with the version and the built-in score
# site filled in, and compressed as Debian keeps them.
set(PULSIMO_MANUAL_PAGES pulsimo.1 pulsimo-info.1 pulsimo-scores.8)
set(pulsimo_COMPONENT pulsimo)
set(pulsimo-info_COMPONENT info)
set(pulsimo-scores_COMPONENT scores)
set(PULSIMO_VERSION ${PROJECT_VERSION})
if(NOT DEFINED PULSIMO_SCORE_SERVER)
  set(PULSIMO_SCORE_SERVER "http://www.brixelsoft.com")
endif()
set(PULSIMO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(PULSIMO_MANUAL_PAGE_FILES)
foreach(page IN LISTS PULSIMO_MANUAL_PAGES)
  string(REGEX REPLACE "\\.([1-8])$" "" program ${page})
  set(section ${CMAKE_MATCH_1})
  if(NOT TARGET ${program})
    continue()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${PULSIMO_MAN_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${PULSIMO_MAN_DIR}/${page}.gz
    COMMAND gzip -9n -c ${page} > ${page}.gz
    DEPENDS ${PULSIMO_MAN_DIR}/${page}
    WORKING_DIRECTORY ${PULSIMO_MAN_DIR} VERBATIM)
  list(APPEND PULSIMO_MANUAL_PAGE_FILES ${PULSIMO_MAN_DIR}/${page}.gz)
  install(FILES ${PULSIMO_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${${program}_COMPONENT})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${PULSIMO_MANUAL_PAGE_FILES})

# Completions: bash-completion loads a command's file by the command's name when it is first
# completed; Debian's zsh reads vendor-completions/_NAME (#compdef).
set(PULSIMO_COMPLETIONS ${PROJECT_SOURCE_DIR}/packaging/completions)
foreach(program pulsimo pulsimo-info pulsimo-scores)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(FILES ${PULSIMO_COMPLETIONS}/bash/${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${${program}_COMPONENT})
  install(FILES ${PULSIMO_COMPLETIONS}/zsh/_${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ${${program}_COMPONENT})
endforeach()

# The program's entry for software centres, beside its desktop entry.
if(TARGET pulsimo)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/com.brixelsoft.pulsimo.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT pulsimo)
endif()
