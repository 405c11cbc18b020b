# The package step that the `package-plugin` target runs (cmake -P): installs a fresh plugin
# folder into the output folder, signs its executable when a certificate is named (sign.py),
# archives the folder (make-archive.py) and writes the bill of materials (bom.py).
#
# The output folder is the environment's ORVANTA_PACKAGE_OUTPUT_DIR when the step runs, an
# absolute path, and else the one the tree was configured with. So a release test packages into
# a scratch folder of its own while build/package/plugin stays as it is.
#
# Given with -D: BUILD_DIR, SOURCE_DIR, PYTHON, SCRIPTS (package/), FOLDER (the plugin folder's
# name), ARCHIVE (the archive's name), DEFAULT_OUTPUT, FACTS (linked-libraries.json) and the
# signing settings PKCS12, PASSWORD_FILE, TIMESTAMP_URL, TIMESTAMP_TIMEOUT (empty: sign.py takes
# them from the environment).
cmake_minimum_required(VERSION 3.25)

set(output "${DEFAULT_OUTPUT}")
if(NOT "$ENV{ORVANTA_PACKAGE_OUTPUT_DIR}" STREQUAL "")
  set(output "$ENV{ORVANTA_PACKAGE_OUTPUT_DIR}")
  if(NOT IS_ABSOLUTE "${output}")
    message(FATAL_ERROR "ORVANTA_PACKAGE_OUTPUT_DIR is not an absolute path: ${output}")
  endif()
endif()
set(folder "${output}/${FOLDER}")
set(archive "${output}/${ARCHIVE}")
# The signing tool, as sign.py records it for bom.py: a record of each output folder's own, so
# that two steps into two folders never read each other's.
string(SHA256 key "${output}")
set(record "${BUILD_DIR}/signing-records/${key}.txt")
file(MAKE_DIRECTORY "${BUILD_DIR}/signing-records")

# A fresh folder every time, so that nothing removed from the sources lingers in it.
file(REMOVE_RECURSE "${folder}" "${archive}" "${archive}.sha256" "${archive}.cdx.json")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${output}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${PYTHON}" "${SCRIPTS}/sign.py"
    --source-dir "${SOURCE_DIR}" --record "${record}"
    --certificate "${PKCS12}" --password-file "${PASSWORD_FILE}"
    --timestamp-url "${TIMESTAMP_URL}" --timestamp-timeout "${TIMESTAMP_TIMEOUT}"
    --package-folder "${folder}" "${folder}/bin/orvanta-plugin.exe"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${PYTHON}" "${SCRIPTS}/make-archive.py"
    --source-dir "${SOURCE_DIR}" "${folder}" "${archive}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${PYTHON}" "${SCRIPTS}/bom.py"
    --source-dir "${SOURCE_DIR}" --facts "${FACTS}" --signing-record "${record}" "${archive}"
  COMMAND_ERROR_IS_FATAL ANY)
foreach(line IN ITEMS "Plugin folder:     ${folder}" "Archive:           ${archive}"
    "Checksum:          ${archive}.sha256" "Bill of materials: ${archive}.cdx.json")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${line}")
endforeach()
