# The Windows programs of the MinGW tree in ORVANTA_WINDOWS_BUILD_DIR, as this native tree's tests
# run them under Wine, in that tree's prefix; included by tests/CMakeLists.txt. Every such test is
# labelled `wine` and requires the fixture WineServer, which CTest adds to any run that selects
# such a test: the prefix's Wine server, with its services, up from before the first such test
# until after the last (cmake/wine-server.sh); its start makes the prefix when it is not there
# yet, before any Windows program runs, once, by one program. A test whose program or package is
# not there fails, saying which. ORVANTA_WINE_TESTS holds the label and the fixture, as test
# properties.
include("${PROJECT_SOURCE_DIR}/cmake/Wine.cmake")
orvanta_wine_prefix("${ORVANTA_WINDOWS_BUILD_DIR}" prefix)
set(ORVANTA_WINEPREFIX "${prefix}" CACHE PATH "Wine prefix of the MinGW tree's programs")
# What the tests start besides the package: the Windows companion stand-in.
set(ORVANTA_WINDOWS_STANDIN_DIR "${ORVANTA_WINDOWS_BUILD_DIR}/companion-standin")

orvanta_wine_server_fixture("${ORVANTA_WINEPREFIX}")
set_tests_properties(WineServer.Start WineServer.Stop PROPERTIES LABELS wine)

set(ORVANTA_WINE_TESTS LABELS wine FIXTURES_REQUIRED WineServer)
