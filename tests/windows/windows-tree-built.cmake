# WindowsTree.Built, and the first half of ThePackage.Made:
#   cmake -DWINE=<wine64> -DTREE=<MinGW tree> -P windows-tree-built.cmake
# Fails, saying what to do, unless Wine is installed and the MinGW tree has been built, the
# plugin and its tests' programs among it.
if(NOT EXISTS "${WINE}")
  message(FATAL_ERROR "Wine is not installed (${WINE}): tools/install-deps.sh windows")
endif()
set(built "${TREE}/src/orvanta-plugin.exe" "${TREE}/companion-standin/orvanta.exe"
  "${TREE}/windows-tests.cmake")
if(EXISTS "${TREE}/windows-tests.cmake")
  include("${TREE}/windows-tests.cmake")
  foreach(program IN LISTS orvanta_windows_test_programs)
    list(GET orvanta_windows_test_${program} 0 executable)
    list(APPEND built "${executable}")
  endforeach()
endif()
foreach(file IN LISTS built)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The Windows tree ${TREE} has not been built (no ${file}): "
      "cmake --workflow --preset windows, or tools/test-windows.sh")
  endif()
endforeach()
