# How orvanta-plugin is built and linked; the benchmark floors are linked the same way.
#
# On Linux the plugin is linked statically: it then starts without the dynamic loader's symbol
# relocation, which is most of what a dynamically linked plugin executes before main, and maps
# no shared libraries, so it registers sooner and holds about half the memory. Sanitizer
# runtimes cannot be linked statically, so sanitizer builds default to dynamic linking.
#
# The MinGW tree builds the plugin once, as it ships: the .exe its tests run under Wine is the
# one the package installs. So what the package needs is part of every such build:
#  - each object keeps a copy of its compiler-written dependency file (keep-depfile.sh), which
#    names the third-party headers that went into it;
#  - the linker writes a map of what it linked (ORVANTA_PLUGIN_LINK_MAP);
#  - the linker leaves out the symbols (`strip` would write a new time stamp into the PE header,
#    the time it ran). The map names the function at each address instead, and the same commit
#    links to the same bytes and the same map (docs/packaging.md).
# The notices step reads the map and the dependency files.
set(orvanta_static OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(orvanta_static ON)
endif()

if(MINGW)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/keep-depfile.sh")
  set(ORVANTA_PLUGIN_LINK_MAP "${CMAKE_BINARY_DIR}/orvanta-plugin.map")
endif()

# Links `target` as the plugin executable is linked.
function(orvanta_link_program target)
  if(orvanta_static)
    target_link_options(${target} PRIVATE -static)
    # glibc's linker notice about getaddrinfo in static programs does not apply (see the script).
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
      "${PROJECT_SOURCE_DIR}/cmake/static-link.sh")
  endif()
endfunction()

# Links the plugin executable itself: as above, and in the MinGW tree with its map and without
# symbols.
function(orvanta_link_plugin target)
  orvanta_link_program(${target})
  if(MINGW)
    target_link_options(${target} PRIVATE
      "LINKER:-Map=${ORVANTA_PLUGIN_LINK_MAP}" "LINKER:--strip-all")
  endif()
endfunction()
