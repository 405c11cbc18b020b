# Third-party headers: websocketpp over standalone asio, and nlohmann/json.
# All are header-only; they are included as SYSTEM so our warnings apply to our code only.
find_package(Threads REQUIRED)

find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/client.hpp REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_package(nlohmann_json 3.11 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${NLOHMANN_JSON_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${NLOHMANN_JSON_INCLUDE_DIR}")
endif()

add_library(orvanta_websocket INTERFACE)
target_include_directories(orvanta_websocket SYSTEM INTERFACE
  "${WEBSOCKETPP_INCLUDE_DIR}" "${ASIO_INCLUDE_DIR}")
target_compile_definitions(orvanta_websocket INTERFACE ASIO_STANDALONE)
target_link_libraries(orvanta_websocket INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(orvanta_websocket INTERFACE ws2_32 mswsock)
endif()
