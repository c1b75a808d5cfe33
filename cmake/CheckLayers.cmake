# Fails when a source file includes a header of a layer above its own, so that the layers
# point one way: the CPUID vocabulary (kvCpu40/cpuid/ and the strings module), the
# operating-system seam (kvCpu40/platform/), the decoders (the classic interface in kvCpu40/,
# the modern ones in kvCpu40/modern/), what is assembled from a whole machine
# (kvCpu40/machine/), what the programs share (common/), and the programs (app/, server/),
# which do not include each other.
# Run as: cmake -DROOT=<project root> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

function(layer_of path out)
  if(path MATCHES "^kvCpu40/cpuid/" OR path MATCHES "^kvCpu40/Strings\\.")
    set(${out} cpuid PARENT_SCOPE)
  elseif(path MATCHES "^kvCpu40/platform/")
    set(${out} platform PARENT_SCOPE)
  elseif(path MATCHES "^kvCpu40/modern/")
    set(${out} modern PARENT_SCOPE)
  elseif(path MATCHES "^kvCpu40/machine/")
    set(${out} machine PARENT_SCOPE)
  elseif(path MATCHES "^kvCpu40/[^/]+$")
    set(${out} classic PARENT_SCOPE)
  elseif(path MATCHES "^common/")
    set(${out} common PARENT_SCOPE)
  elseif(path MATCHES "^app/")
    set(${out} app PARENT_SCOPE)
  elseif(path MATCHES "^server/")
    set(${out} server PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# What each layer may include besides itself.
set(below_cpuid "")
set(below_platform cpuid)
set(below_classic cpuid platform)
set(below_modern cpuid)
set(below_machine cpuid platform classic modern)
set(below_common cpuid platform classic modern machine)
set(below_app cpuid platform classic modern machine common)
set(below_server cpuid platform classic modern machine common)

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/kvCpu40/*.h ${ROOT}/kvCpu40/*.cpp ${ROOT}/common/*.h ${ROOT}/common/*.cpp
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/server/*.h ${ROOT}/server/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  layer_of(${file} layer)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    layer_of(${header} target)
    if(target STREQUAL "" OR target STREQUAL layer OR target IN_LIST below_${layer})
      continue()
    endif()
    list(APPEND faults "${file} (${layer}) includes ${header} (${target})")
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "An include runs up the layers:\n  ${text}")
endif()
