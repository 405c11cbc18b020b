# The Windows programs of the MinGW tree in ORVANTA_WINDOWS_BUILD_DIR, as this native tree's
# tests run them under Wine; included by tests/CMakeLists.txt. Every such test is labelled
# `wine` and requires the fixture WineServer, which CTest adds, with the one it requires, to any
# run that selects such a test:
#  - WineServer: the prefix's Wine server, with its services, up from before the first such test
#    until after the last (cmake/wine-server.sh). Its start makes the prefix when it is not there
#    yet: before any Windows program runs, once, by one program.
#  - WindowsTree, which WineServer.Start requires: WindowsTree.Built fails, saying what to do,
#    when Wine is not installed or the MinGW tree has not been built; every test that needs the
#    tree is then not run, and the run fails. None passes or is skipped in silence.
# ORVANTA_WINE_TESTS holds the label and the fixture, as test properties.
find_program(ORVANTA_WINE NAMES wine64 PATHS /usr/lib/wine
  DOC "Wine's wine64, which runs the Windows programs (tools/install-deps.sh windows)")
if(NOT ORVANTA_WINE)
  # Named all the same, so that the tests are there and WindowsTree.Built says what is missing.
  set(ORVANTA_WINE /usr/lib/wine/wine64)
endif()
# The one place the prefix is named: the tests, orvanta-host --wine's callers and
# cmake/wine-server.sh stop-tree read it from here.
set(ORVANTA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
  "Wine prefix of the tests that run the Windows programs")
# What the tests start: the plugin as it ships and the companion stand-in.
set(ORVANTA_WINDOWS_PLUGIN "${ORVANTA_WINDOWS_BUILD_DIR}/src/orvanta-plugin.exe")
set(ORVANTA_WINDOWS_STANDIN_DIR "${ORVANTA_WINDOWS_BUILD_DIR}/companion-standin")

add_test(NAME WindowsTree.Built
  COMMAND "${CMAKE_COMMAND}" "-DWINE=${ORVANTA_WINE}" "-DTREE=${ORVANTA_WINDOWS_BUILD_DIR}"
    -P "${CMAKE_CURRENT_LIST_DIR}/windows-tree-built.cmake")
set_tests_properties(WindowsTree.Built PROPERTIES LABELS wine FIXTURES_SETUP WindowsTree)

include("${PROJECT_SOURCE_DIR}/cmake/WineServer.cmake")
orvanta_wine_server_fixture("${ORVANTA_WINE}" "${ORVANTA_WINEPREFIX}")
set_tests_properties(WineServer.Start WineServer.Stop PROPERTIES LABELS wine)
set_tests_properties(WineServer.Start PROPERTIES FIXTURES_REQUIRED WindowsTree)

set(ORVANTA_WINE_TESTS LABELS wine FIXTURES_REQUIRED WineServer)
