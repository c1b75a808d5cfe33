# Debian packages, one for each install component: `cpack -G DEB` in the build folder
# writes them to packages/. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library
# goes to Debian's multiarch folder.

set(PULSIMO_PACKAGE_MAINTAINER "Pulsimo maintainers <maintainers@pulsimo.invalid>" CACHE STRING
    "Name and mail address in the Maintainer field of the Debian packages")
set(PULSIMO_DEBIAN_RELEASE 1)
set(PULSIMO_DEBIAN_VERSION ${PROJECT_VERSION}-${PULSIMO_DEBIAN_RELEASE})
set(KVCPU_LIBRARY_PACKAGE libkvcpu40-${KVCPU_SOVERSION})

# Every package carries the copyright and the compressed changelog in its doc folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9n -c changelog.Debian > changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)

set(PULSIMO_PACKAGE_COMPONENTS info library dev)
if(TARGET pulsimo-scores)
  list(PREPEND PULSIMO_PACKAGE_COMPONENTS scores)
endif()
if(TARGET pulsimo)
  list(PREPEND PULSIMO_PACKAGE_COMPONENTS pulsimo)
endif()
set(pulsimo_PACKAGE pulsimo)
set(info_PACKAGE pulsimo-info)
set(scores_PACKAGE pulsimo-scores)
set(library_PACKAGE ${KVCPU_LIBRARY_PACKAGE})
set(dev_PACKAGE libkvcpu40-dev)
foreach(component IN LISTS PULSIMO_PACKAGE_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_PACKAGE} COMPONENT ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${${component}_PACKAGE})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pulsimo)
set(CPACK_PACKAGE_VENDOR "Brixel Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL ${PULSIMO_PACKAGE_COMPONENTS})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PULSIMO_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PULSIMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE pulsimo)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PULSIMO_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PULSIMO_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PULSIMO_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_COMPONENT_PULSIMO_DESCRIPTION "processor speed test
Pulsimo measures how fast the processor really runs: it counts the clock
cycles over one second, shows the rate with a light-hearted verdict and
can submit the score to the maker's web site to compare it with others.
Without a display it runs in the terminal.")

set(CPACK_DEBIAN_INFO_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_INFO_DESCRIPTION "processor report from CPUID on the command line
pulsimo-info prints everything the kvCpu40 library knows about each
processor of this machine (vendor, signature, name, features, serial
number, caches, clock speed, errata), as text or JSON. It also records the
machine's CPUID answers in a dump file and reports on such a dump.")

set(CPACK_DEBIAN_SCORES_PACKAGE_SECTION web)
set(CPACK_COMPONENT_SCORES_DESCRIPTION "score site for the Pulsimo speed test
pulsimo-scores takes the scores the Pulsimo program submits and shows
where each stands: the best score of every machine with its rank, paging,
filters and a histogram, and every submission as JSON. It keeps the scores
in SQLite, or in PostgreSQL for sites that outgrow one machine.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for the programs linked against the library, and ldconfig run by a trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack's own maintainer scripts that call ldconfig are taken out again: the trigger does it.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DropLdconfigScripts.cmake)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "processor information library
kvCpu40 executes CPUID on any processor of the machine and tells its
vendor, signature, marketing name, feature flags, serial number, caches,
a timed clock measurement, errata and the processor counts.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${KVCPU_LIBRARY_PACKAGE} (= ${PULSIMO_DEBIAN_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "processor information library - development files
kvCpu40 executes CPUID on any processor of the machine and tells its
vendor, signature, marketing name, feature flags, serial number, caches,
a timed clock measurement, errata and the processor counts.
.
This package holds the headers, the CMake package (kvCpu40::kvCpu40) and
the pkg-config file (kvcpu40).")

include(CPack)
