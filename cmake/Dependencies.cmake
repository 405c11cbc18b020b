# Third-party headers: websocketpp over standalone asio, and nlohmann/json.
# All are header-only; they are included as SYSTEM so our warnings apply to our code only.
find_package(Threads REQUIRED)

# A cross build must not see the build machine's /usr/include, whose C library headers would
# shadow the target's. It gets a folder of its own holding links to just the three header
# trees that the build machine's packages installed there.
set(orvanta_header_search)
if(CMAKE_CROSSCOMPILING)
  set(ORVANTA_HOST_INCLUDE_DIR "/usr/include" CACHE PATH
    "Folder of the build machine that holds websocketpp, asio and nlohmann/json")
  set(orvanta_third_party_include "${CMAKE_BINARY_DIR}/third_party-include")
  file(MAKE_DIRECTORY "${orvanta_third_party_include}")
  foreach(entry IN ITEMS websocketpp asio asio.hpp nlohmann)
    if(NOT EXISTS "${ORVANTA_HOST_INCLUDE_DIR}/${entry}")
      message(FATAL_ERROR "${ORVANTA_HOST_INCLUDE_DIR}/${entry} is missing: install "
        "libwebsocketpp-dev, libasio-dev and nlohmann-json3-dev")
    endif()
    file(CREATE_LINK "${ORVANTA_HOST_INCLUDE_DIR}/${entry}" "${orvanta_third_party_include}/${entry}"
      SYMBOLIC)
  endforeach()
  set(orvanta_header_search
    PATHS "${orvanta_third_party_include}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()

find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/client.hpp ${orvanta_header_search} REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp ${orvanta_header_search} REQUIRED)
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp ${orvanta_header_search} REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${NLOHMANN_JSON_INCLUDE_DIR}"
  INTERFACE_INCLUDE_DIRECTORIES "${NLOHMANN_JSON_INCLUDE_DIR}")

# The library versions the plugin needs, asked of the very headers found above.
include("${CMAKE_CURRENT_LIST_DIR}/LibraryVersions.cmake")
orvanta_check_library_versions(wrong_versions "${NLOHMANN_JSON_INCLUDE_DIR}"
  "${WEBSOCKETPP_INCLUDE_DIR}")
if(wrong_versions)
  message(FATAL_ERROR "${wrong_versions}")
endif()

add_library(orvanta_websocket INTERFACE)
target_include_directories(orvanta_websocket SYSTEM INTERFACE
  "${WEBSOCKETPP_INCLUDE_DIR}" "${ASIO_INCLUDE_DIR}")
target_compile_definitions(orvanta_websocket INTERFACE ASIO_STANDALONE)
target_link_libraries(orvanta_websocket INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(orvanta_websocket INTERFACE ws2_32 mswsock)
  # asio picks its socket calls by the Windows version it is built for: Windows 7 and later.
  # Set for every file, so that all of them see one and the same asio.
  add_compile_definitions(_WIN32_WINNT=0x0601)
  # websocketpp takes every MinGW for one without std::thread and would reach for Boost; the
  # POSIX-threads MinGW we build with has it, as MSVC does.
  target_compile_definitions(orvanta_websocket INTERFACE _WEBSOCKETPP_CPP11_THREAD_)
endif()
