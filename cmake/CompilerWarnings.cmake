# Warning and common options, as interface targets every target of ours links.
# Warnings are errors when ORVANTA_WARNINGS_AS_ERRORS is set, and in every configure that CI
# (CI=true) runs, whichever script or workflow runs it. Worked out afresh at each configure and
# never stored: a later configure without CI=true builds with warnings again.
set(orvanta_warnings_as_errors ${ORVANTA_WARNINGS_AS_ERRORS})
if("$ENV{CI}" STREQUAL "true")
  set(orvanta_warnings_as_errors ON)
endif()

add_library(orvanta_warnings INTERFACE)
if(MSVC)
  target_compile_options(orvanta_warnings INTERFACE /W4 /permissive-)
  if(orvanta_warnings_as_errors)
    target_compile_options(orvanta_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(orvanta_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
  if(orvanta_warnings_as_errors)
    target_compile_options(orvanta_warnings INTERFACE -Werror)
  endif()
endif()
