# orvanta_wine_server_fixture(<wine64> <prefix>)
# Adds the tests WineServer.Start and WineServer.Stop, the set-up and clean-up of the CTest
# fixture WineServer: the prefix's Wine server, with its services, up from before the first test
# that requires the fixture until after the last (cmake/wine-server.sh says why). CTest adds both
# to any run that selects such a test.
include("${CMAKE_CURRENT_LIST_DIR}/WineEnvironment.cmake")
set(ORVANTA_WINE_SERVER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/wine-server.sh")

function(orvanta_wine_server_fixture wine prefix)
  foreach(step IN ITEMS start stop)
    string(SUBSTRING "${step}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${step}" 1 -1 rest)
    add_test(NAME "WineServer.${first}${rest}"
      COMMAND /usr/bin/env "WINEPREFIX=${prefix}" ${ORVANTA_WINE_ENVIRONMENT}
              /bin/sh "${ORVANTA_WINE_SERVER_SCRIPT}" ${step} "${wine}")
  endforeach()
  # Starting a server and its services on a busy machine, or setting up a new prefix, can take
  # minutes.
  math(EXPR timeout "300 * ${ORVANTA_BOUND_SCALE}")
  set_tests_properties(WineServer.Start PROPERTIES FIXTURES_SETUP WineServer TIMEOUT ${timeout})
  set_tests_properties(WineServer.Stop PROPERTIES FIXTURES_CLEANUP WineServer TIMEOUT ${timeout})
endfunction()
