# Each layer target sees only its own headers and those of the layers it links: its headers
# are linked one by one into a folder of the build tree that is its only include folder, so
# that a header of a layer above, or of a sibling, is not found and the include fails to
# compile. cmake/CheckLayers.cmake says the same before the build, with the reason.

# expose_headers(TARGET GLOB...): the headers matching the globs (relative to the project
# root) are TARGET's, given to it and to what links it as <project root path>.
function(expose_headers target)
  set(tree ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${tree})
  set(patterns "")
  foreach(glob IN LISTS ARGN)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${glob})
  endforeach()
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${patterns})
  foreach(header IN LISTS headers)
    get_filename_component(folder ${tree}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${tree}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${tree})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${tree}>)
endfunction()
