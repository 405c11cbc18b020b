# How orvanta-plugin is linked; the benchmark floors are linked the same way.
#
# On Linux the plugin is linked statically: it then starts without the dynamic loader's symbol
# relocation, which is most of what a dynamically linked plugin executes before main, and maps
# no shared libraries, so it registers sooner and holds about half the memory. Sanitizer
# runtimes cannot be linked statically, so sanitizer builds default to dynamic linking.
set(orvanta_static_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(orvanta_static_default ON)
endif()
option(ORVANTA_STATIC_PLUGIN "Link orvanta-plugin statically (Linux)" ${orvanta_static_default})

# Links `target` as the plugin executable is linked.
function(orvanta_link_program target)
  if(ORVANTA_STATIC_PLUGIN)
    target_link_options(${target} PRIVATE -static)
    # glibc's linker notice about getaddrinfo in static programs does not apply (see the script).
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
      "${PROJECT_SOURCE_DIR}/cmake/static-link.sh")
  endif()
endfunction()
