# Run by CPack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS). CPack writes a
# postinst and a postrm that call ldconfig into every package with a shared library in a
# library folder, and has no switch to leave them out; on Debian the library package's
# trigger (packaging/triggers) has ldconfig run instead, and a maintainer script that calls it
# is a fault (lintian: maintscript-calls-ldconfig). The library package is packed once more
# without the two scripts.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  if(NOT name MATCHES "^libkvcpu40-[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/unpacked-${name})
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      string(APPEND text "\n")
      # only CPack's own script, which does nothing but call ldconfig
      string(REGEX REPLACE "#[^\n]*\n|set -e\n|if \\[[^\n]*\n|then\n|fi\n|[ \t]*ldconfig[ \t]*\n|\n" "" rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${name}: ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
