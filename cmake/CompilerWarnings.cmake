# Warning and common options, as interface targets every target of ours links.
add_library(orvanta_warnings INTERFACE)
if(MSVC)
  target_compile_options(orvanta_warnings INTERFACE /W4 /permissive-)
  if(ORVANTA_WARNINGS_AS_ERRORS)
    target_compile_options(orvanta_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(orvanta_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
  if(ORVANTA_WARNINGS_AS_ERRORS)
    target_compile_options(orvanta_warnings INTERFACE -Werror)
  endif()
endif()
