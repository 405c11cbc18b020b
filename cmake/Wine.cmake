# Wine, as the project runs Windows programs under it: the MinGW tree its test programs (CTest's
# emulator, set by cmake/mingw-w64-x86_64.cmake), the native tree its tests of that tree's
# programs (tests/windows/WineTree.cmake). Both run them in the MinGW tree's one prefix.

# The environment every Windows program the project runs under Wine starts in, as NAME=VALUE
# entries (the harness's WineEnvironment() is generated from this list). Beside it, each sets
# WINEPREFIX.
#  - no debug chatter;
#  - no offer to install Mono or Gecko: none of the programs needs them, and the offer would
#    wait for a click;
#  - a UTF-8 locale: Wine reads the Linux command line and paths in the locale's encoding, so
#    that bytes given there reach the program as the Unicode text they encode, as a Windows
#    host's are (in the C locale, the default of a bare CI environment, Wine garbles every
#    non-ASCII argument and cannot open a program under a non-ASCII path).
set(ORVANTA_WINE_ENVIRONMENT
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "LANG=C.UTF-8"
  "LC_ALL=C.UTF-8")

find_program(ORVANTA_WINE NAMES wine64 PATHS /usr/lib/wine
  DOC "Wine's wine64, which runs the Windows programs (tools/install-deps.sh windows)")
if(NOT ORVANTA_WINE)
  # Named all the same, so that every test that needs it is there and fails saying so.
  set(ORVANTA_WINE /usr/lib/wine/wine64)
endif()

# orvanta_wine_prefix(<MinGW tree> <variable>): the prefix the MinGW tree's programs run in.
function(orvanta_wine_prefix tree variable)
  set(${variable} "${tree}/wineprefix" PARENT_SCOPE)
endfunction()

# orvanta_wine_server_fixture(<prefix>)
# Adds the tests WineServer.Start and WineServer.Stop, the set-up and clean-up of the CTest
# fixture WineServer: the prefix's Wine server, with its services, up from before the first test
# that requires the fixture until after the last (cmake/wine-server.sh says why). CTest adds both
# to any run that selects such a test.
function(orvanta_wine_server_fixture prefix)
  foreach(step IN ITEMS Start Stop)
    string(TOLOWER "${step}" command)
    add_test(NAME "WineServer.${step}"
      COMMAND /usr/bin/env "WINEPREFIX=${prefix}" ${ORVANTA_WINE_ENVIRONMENT}
              /bin/sh "${PROJECT_SOURCE_DIR}/cmake/wine-server.sh" ${command} "${ORVANTA_WINE}")
  endforeach()
  # Starting a server and its services on a busy machine, or setting up a new prefix, can take
  # minutes.
  math(EXPR timeout "300 * ${ORVANTA_BOUND_SCALE}")
  set_tests_properties(WineServer.Start PROPERTIES FIXTURES_SETUP WineServer TIMEOUT ${timeout})
  set_tests_properties(WineServer.Stop PROPERTIES FIXTURES_CLEANUP WineServer TIMEOUT ${timeout})
endfunction()
