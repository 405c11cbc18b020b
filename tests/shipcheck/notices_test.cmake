# Runs package/notices.cmake on a made-up link: one object of ours, compiled from a header of
# asio and from HEADER. With HEADER of a package that has a rule the notices must hold asio's
# entry, headed by its package version and carrying its licence; with one of a package without a
# rule the generation must fail and name the file.
#   cmake -DNOTICES_SCRIPT=... -DWORK_DIR=... -DHEADER=... -DEXPECT=(entry|failure) -P notices_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/build")
file(WRITE "${WORK_DIR}/build/orvanta-plugin.map"
  "Archive member included to satisfy reference by file (symbol)\n\nMemory Configuration\n\n"
  "LOAD main.cpp.obj\nLOAD dll stuff\n")
file(WRITE "${WORK_DIR}/build/main.cpp.obj" "")
file(WRITE "${WORK_DIR}/build/main.cpp.obj.d.headers"
  "main.cpp.obj: ${WORK_DIR}/main.cpp /usr/include/asio.hpp \\\n ${HEADER}\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DMAP_FILE=${WORK_DIR}/build/orvanta-plugin.map"
    "-DBUILD_DIR=${WORK_DIR}/build" "-DSOURCE_DIR=${WORK_DIR}"
    "-DNOTICES=${WORK_DIR}/notices.txt" "-DLINKED=${WORK_DIR}/linked.txt" -P "${NOTICES_SCRIPT}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)

if(EXPECT STREQUAL "failure")
  string(REGEX REPLACE "[ \n]+" " " flat "${errors}")
  string(FIND "${flat}" "has no rule for their packages" rule)
  string(FIND "${flat}" "${HEADER}" named)
  if(status EQUAL 0 OR rule EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "expected a failure naming ${HEADER}, got status ${status}:\n${errors}")
  endif()
  return()
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "notices.cmake failed:\n${errors}")
endif()
execute_process(COMMAND dpkg-query -W "-f=\${Version}" libasio-dev OUTPUT_VARIABLE version)
file(READ "${WORK_DIR}/notices.txt" notices)
file(READ "${WORK_DIR}/linked.txt" linked)
string(FIND "${notices}" "\nasio (libasio-dev ${version})\n" heading)
string(FIND "${notices}" "Boost Software License - Version 1.0" licence)
string(FIND "${notices}" "Files: debian/*" packaging)
if(heading EQUAL -1 OR licence EQUAL -1 OR NOT packaging EQUAL -1)
  message(FATAL_ERROR "asio's entry lacks its heading or licence, or holds the packaging's:\n"
    "${notices}")
endif()
if(NOT linked MATCHES "^asio\tlibasio-dev ")
  message(FATAL_ERROR "the list of linked libraries does not start with asio:\n${linked}")
endif()
