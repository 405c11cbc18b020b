# The versions of the header-only libraries that the plugin accepts, and why
# (docs/dependencies.md). Each is asked of the headers by the tree's own compiler, so a cross
# build checks exactly what it compiles with, whatever file of the library holds the numbers.

# orvanta_check_library_versions(<out> <nlohmann/json folder> <websocketpp folder>)
# Sets <out> to one message per library whose version the plugin does not accept, naming the
# header read (links resolved: a cross build reads the headers through links of its own), the
# Debian package to install and the reason; empty when both are right.
function(orvanta_check_library_versions out json_folder websocketpp_folder)
  set(wrong "")
  orvanta_check_version(wrong nlohmann/json "${json_folder}" nlohmann/json.hpp
    "NLOHMANN_JSON_VERSION_MAJOR * 10000 + NLOHMANN_JSON_VERSION_MINOR * 100 \
+ NLOHMANN_JSON_VERSION_PATCH >= 30703"
    "is older than 3.7.3: install Debian's nlohmann-json3-dev, 3.7.3 or later. Earlier \
releases destroy a JSON value by recursion (3.7.2 without, but in quadratic time), so a deeply \
nested host message would overflow the plugin's stack (with 3.7.2, hold it up for minutes)")
  orvanta_check_version(wrong websocketpp "${websocketpp_folder}" websocketpp/version.hpp
    "websocketpp::major_version == 0 && websocketpp::minor_version == 8"
    "is not a 0.8 release: install Debian's libwebsocketpp-dev, 0.8.x. Releases before 0.8.0 \
do not build as C++17, and the plugin relies on the 0.8 client's defaults: its time limits, \
its largest message and its User-Agent")
  set(${out} "${wrong}" PARENT_SCOPE)
endfunction()

# Compiles `condition` as a static_assert after including `header` from `folder`. When it does
# not hold, appends "<library> (<the header's real path>) <problem>" to the caller's variable
# named by `messages`, with the file in the build tree that keeps the compiler's output.
function(orvanta_check_version messages library folder header condition problem)
  string(MAKE_C_IDENTIFIER "${library}" id)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  try_compile(holds
    SOURCE_FROM_CONTENT "${id}_version.cpp"
      "#include <${header}>\nstatic_assert(${condition}, \"${library} version\");\n"
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${folder}"
    CXX_STANDARD 17
    NO_CACHE
    OUTPUT_VARIABLE output)
  set(log "${CMAKE_BINARY_DIR}/CMakeFiles/orvanta-${id}-version.log")
  file(WRITE "${log}" "${output}")
  if(NOT holds)
    file(REAL_PATH "${folder}/${header}" read)
    set(${messages} "${${messages}}${library} (${read}) ${problem} (compiler output: ${log})\n"
      PARENT_SCOPE)
  endif()
endfunction()
