# Writes the notices file of orvanta-plugin.exe: one entry for each library linked into it,
# headed by the library's name and the Debian packages (with their versions) it came from,
# followed by the parts of those packages' copyright files that cover what is linked.
#
# What is linked comes from the build itself: the linker's map names every object and archive
# member in the executable, and the dependency files that keep-depfile.sh kept name every header
# our objects were compiled from (websocketpp, asio and nlohmann/json are header-only). Each of
# those files is traced to its Debian package with dpkg-query -S. A file of a package that no
# rule below names stops the build, so a new dependency cannot ship without its notice.
#
#   cmake -DMAP_FILE=<link map> -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree>
#         -DNOTICES=<notices file to write> -DLINKED=<list of linked libraries to write>
#         -P notices.cmake
#
# LINKED gets one line per library, "<name><TAB><package> <version>[, <package> <version>...]",
# the same text as the entry's heading; the check of what ships reads it.
# DOC_DIR, /usr/share/doc unless given, is where the packages' copyright files are.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED DOC_DIR)
  set(DOC_DIR "/usr/share/doc")
endif()
foreach(input IN ITEMS MAP_FILE BUILD_DIR SOURCE_DIR NOTICES LINKED)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "notices.cmake: ${input} is not set")
  endif()
endforeach()

# The libraries, in the order their entries appear; a file belongs to the first library whose
# package and file expressions both match it.
#   _packages  regular expression over the owning package's name
#   _files     regular expression over the file's path
#   _keep      DEP-5 copyright files: a "Files:" stanza is taken when one of its patterns
#              matches _keep and not _drop; the licences it names follow it
#   _ranges    other copyright files: pairs of expressions for the first and the line after the
#              last line of each part taken
set(libraries websocketpp asio json winpthreads mingw gcc)

set(websocketpp_name "websocketpp")
set(websocketpp_packages "^libwebsocketpp-dev$")
set(websocketpp_files ".")
set(websocketpp_keep ".")
set(websocketpp_drop "^debian/")

set(asio_name "asio")
set(asio_packages "^libasio-dev$")
set(asio_files ".")
set(asio_keep ".")
set(asio_drop "^debian/")

set(json_name "nlohmann/json")
set(json_packages "^nlohmann-json3-dev$")
set(json_files ".")
set(json_keep ".")
set(json_drop "^(debian|tests|tools)/")

# winpthreads ships in the MinGW-w64 runtime's packages: its archive and its own headers.
set(winpthreads_name "winpthreads")
set(winpthreads_packages "^mingw-w64-(x86-64-dev|common)$")
set(winpthreads_files
  "/lib(win)?pthread(\\.a|\\.dll\\.a)$|/include/(pthread[a-z_]*|sched|semaphore)\\.h$")
set(winpthreads_keep "^mingw-w64-libraries/winpthreads/")
set(winpthreads_drop "/tests_pthread/")

# The C runtime start-up code, libmingw32, libmingwex, the msvcrt and system import libraries
# and the Windows headers (public domain, in the first mingw-w64-crt stanza). The profiling
# start-up code is not linked.
set(mingw_name "MinGW-w64 runtime")
set(mingw_packages "^mingw-w64-(x86-64-dev|common)$")
set(mingw_files ".")
set(mingw_keep "^\\*$|^mingw-w64-crt/")
set(mingw_drop "^mingw-w64-crt/profile/")

# libgcc, libgcc_eh, libstdc++ and the compiler's start-up objects and headers. Debian's GCC
# copyright file covers the whole compiler collection; what applies to these runtime libraries
# is the copyright statement with its list of libraries under the runtime library exception,
# and the text of that exception.
set(gcc_name "GCC runtime libraries libgcc and libstdc++")
set(gcc_packages "^(gcc|g\\+\\+)-mingw-w64-(x86-64(-posix|-win32)?(-runtime)?|base)$")
set(gcc_files ".")
set(gcc_ranges
  "^COPYRIGHT STATEMENTS AND LICENSING TERMS$" "^The libbacktrace library"
  "^GCC RUNTIME LIBRARY EXCEPTION$" "^libquadmath/")

# Text is handled as CMake lists of lines; these stand for the characters that lists treat
# specially, and are put back when the file is written.
function(read_lines path out)
  file(READ "${path}" text)
  string(REPLACE "\\" "@BACKSLASH@" text "${text}")
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@LBRACKET@" text "${text}")
  string(REPLACE "]" "@RBRACKET@" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(decode text out)
  string(REPLACE "@RBRACKET@" "]" text "${text}")
  string(REPLACE "@LBRACKET@" "[" text "${text}")
  string(REPLACE "@SEMICOLON@" ";" text "${text}")
  string(REPLACE "@BACKSLASH@" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- 1. The files that went into the executable -------------------------------------------------

if(NOT EXISTS "${MAP_FILE}")
  message(FATAL_ERROR "The link map ${MAP_FILE} is missing: the plugin must be linked with -Map")
endif()
read_lines("${MAP_FILE}" map_lines)

set(inputs)          # objects and archives outside the build tree
set(own_objects)     # objects of our own, whose dependency files name the headers they used
set(own_members)     # members of our own archives
set(section "")
foreach(line IN LISTS map_lines)
  if(line MATCHES "^Archive member included to satisfy reference by file")
    set(section members)
    continue()
  elseif(line MATCHES "^(Discarded input sections|Allocating common symbols|Memory Configuration)")
    set(section "")
  endif()
  if(section STREQUAL "members" AND line MATCHES "^([^ \t(][^(]*)\\(([^)]+)\\)")
    set(archive "${CMAKE_MATCH_1}")
    set(member "${CMAKE_MATCH_2}")
    get_filename_component(archive "${archive}" REALPATH BASE_DIR "${BUILD_DIR}")
    if(archive MATCHES "^${BUILD_DIR}/")
      list(APPEND own_members "${member}")
    else()
      list(APPEND inputs "${archive}")
    endif()
  elseif(line MATCHES "^LOAD (.+)$")
    set(loaded "${CMAKE_MATCH_1}")
    # Archives count by their members, above; "LOAD dll stuff" and the like are no files.
    if(NOT loaded MATCHES "\\.a$" AND NOT loaded MATCHES " ")
      get_filename_component(loaded "${loaded}" REALPATH BASE_DIR "${BUILD_DIR}")
      if(loaded MATCHES "^${BUILD_DIR}/")
        list(APPEND own_objects "${loaded}")
      else()
        list(APPEND inputs "${loaded}")
      endif()
    endif()
  endif()
endforeach()
if(NOT own_objects AND NOT own_members)
  message(FATAL_ERROR "${MAP_FILE} names none of the plugin's own objects: not a GNU ld map?")
endif()

set(depfiles)
foreach(object IN LISTS own_objects)
  # Compiled resources (the version information and the manifest) hold data of ours only: the
  # resource compiler reads the Windows headers for constants, and puts no code of theirs in.
  if(object MATCHES "\\.res$")
    continue()
  endif()
  if(NOT EXISTS "${object}.d.headers")
    message(FATAL_ERROR "No kept dependency file ${object}.d.headers: was ${object} compiled "
      "through keep-depfile.sh?")
  endif()
  list(APPEND depfiles "${object}.d.headers")
endforeach()
list(REMOVE_DUPLICATES own_members)
foreach(member IN LISTS own_members)
  file(GLOB_RECURSE found "${BUILD_DIR}/${member}.d.headers")
  if(NOT found)
    message(FATAL_ERROR "No kept dependency file for the archive member ${member}: was it "
      "compiled through keep-depfile.sh?")
  endif()
  list(APPEND depfiles ${found})
endforeach()

foreach(depfile IN LISTS depfiles)
  file(READ "${depfile}" text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" ";" words "${text}")
  foreach(word IN LISTS words)
    if(word STREQUAL "" OR word MATCHES ":$")
      continue()
    endif()
    get_filename_component(header "${word}" REALPATH BASE_DIR "${BUILD_DIR}")
    if(NOT header MATCHES "^(${SOURCE_DIR}|${BUILD_DIR})/")
      list(APPEND inputs "${header}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES inputs)
list(SORT inputs)

# --- 2. Their packages, and the libraries they belong to ----------------------------------------

execute_process(COMMAND dpkg-query -S ${inputs}
  OUTPUT_VARIABLE owners ERROR_VARIABLE owner_errors RESULT_VARIABLE status)
string(REPLACE "\n" ";" owner_lines "${owners}")
set(owned)
foreach(line IN LISTS owner_lines)
  # "package[:arch][, package[:arch]...]: /path"; diversion notes are not ownership.
  if(line MATCHES "^diversion " OR
     NOT line MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9]+)?[^/]*: (/.*)$")
    continue()
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_3}")
  list(APPEND owned "${path}")
  set(owner_of_${path} "${package}")
endforeach()

set(unowned)
set(unruled)
foreach(input IN LISTS inputs)
  if(NOT DEFINED owner_of_${input})
    list(APPEND unowned "${input}")
    continue()
  endif()
  set(package "${owner_of_${input}}")
  set(library "")
  foreach(candidate IN LISTS libraries)
    if(package MATCHES "${${candidate}_packages}" AND input MATCHES "${${candidate}_files}")
      set(library "${candidate}")
      break()
    endif()
  endforeach()
  if(NOT library)
    list(APPEND unruled "${input} (package ${package})")
    continue()
  endif()
  list(APPEND ${library}_used_packages "${package}")
endforeach()
if(unowned)
  list(JOIN unowned "\n  " unowned)
  message(FATAL_ERROR "These files are linked into the plugin but belong to no Debian package, "
    "so their licences are unknown:\n  ${unowned}\n${owner_errors}")
endif()
if(unruled)
  list(JOIN unruled "\n  " unruled)
  message(FATAL_ERROR "These files are linked into the plugin, but package/notices.cmake has no "
    "rule for their packages; add one with the copyright stanzas that cover them:\n  ${unruled}")
endif()

# --- 3. The entries -----------------------------------------------------------------------------

# Appends to `out` the stanzas of a DEP-5 copyright file chosen by `keep`/`drop`, then the
# stand-alone licence paragraphs they refer to.
function(take_dep5 lines keep drop out)
  # Paragraphs, each a list of its lines joined by @NL@.
  set(paragraphs)
  set(paragraph "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*$")
      if(NOT paragraph STREQUAL "")
        list(APPEND paragraphs "${paragraph}")
      endif()
      set(paragraph "")
    elseif(paragraph STREQUAL "")
      set(paragraph "${line}")
    else()
      string(APPEND paragraph "@NL@${line}")
    endif()
  endforeach()
  if(NOT paragraph STREQUAL "")
    list(APPEND paragraphs "${paragraph}")
  endif()

  set(text "")
  set(wanted_licences)
  set(licence_names)
  foreach(paragraph IN LISTS paragraphs)
    string(REPLACE "@NL@" ";" plines "${paragraph}")
    set(field "")
    set(patterns)
    set(licence "")
    set(licence_has_text FALSE)
    foreach(pline IN LISTS plines)
      if(pline MATCHES "^([A-Za-z-]+):[ \t]*(.*)$")
        set(field "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_2}")
        if(field STREQUAL "Files")
          string(REGEX REPLACE "[ \t]+" ";" words "${value}")
          list(APPEND patterns ${words})
        elseif(field STREQUAL "License")
          set(licence "${value}")
        endif()
      elseif(field STREQUAL "Files")
        string(STRIP "${pline}" value)
        string(REGEX REPLACE "[ \t]+" ";" words "${value}")
        list(APPEND patterns ${words})
      elseif(field STREQUAL "License")
        set(licence_has_text TRUE)
      endif()
    endforeach()

    if(NOT patterns)
      # A stand-alone licence paragraph (or the header paragraph, which has no License).
      if(NOT licence STREQUAL "")
        set(licence_paragraph_${licence} "${paragraph}")
        list(APPEND licence_names "${licence}")
      endif()
      continue()
    endif()
    set(taken FALSE)
    foreach(pattern IN LISTS patterns)
      if(pattern MATCHES "${keep}" AND NOT pattern MATCHES "${drop}")
        set(taken TRUE)
      endif()
    endforeach()
    if(NOT taken)
      continue()
    endif()
    string(REPLACE "@NL@" "\n" stanza "${paragraph}")
    string(APPEND text "${stanza}\n\n")
    if(NOT licence_has_text)
      string(REGEX REPLACE " (and|or) |, " ";" names "${licence}")
      list(APPEND wanted_licences ${names})
    endif()
  endforeach()
  if(text STREQUAL "")
    message(FATAL_ERROR "No stanza of the copyright file matches \"${keep}\"")
  endif()
  list(REMOVE_DUPLICATES wanted_licences)
  foreach(name IN LISTS wanted_licences)
    if(NOT DEFINED licence_paragraph_${name})
      message(FATAL_ERROR "The copyright file names the licence ${name} but has no text for it")
    endif()
    string(REPLACE "@NL@" "\n" stanza "${licence_paragraph_${name}}")
    string(APPEND text "${stanza}\n\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends to `out` the parts of a copyright file between the pairs of expressions in `ranges`.
function(take_ranges lines ranges out)
  set(text "")
  list(LENGTH ranges count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR end_index "${index} + 1")
    list(GET ranges ${index} first)
    list(GET ranges ${end_index} after)
    set(inside FALSE)
    set(found_end FALSE)
    foreach(line IN LISTS lines)
      if(NOT inside AND line MATCHES "${first}")
        set(inside TRUE)
      elseif(inside AND line MATCHES "${after}")
        set(found_end TRUE)
        break()
      endif()
      if(inside)
        string(APPEND text "${line}\n")
      endif()
    endforeach()
    if(NOT found_end)
      message(FATAL_ERROR "The copyright file has no part from \"${first}\" to \"${after}\"")
    endif()
  endforeach()
  string(STRIP "${text}" text)
  set(${out} "${text}\n\n" PARENT_SCOPE)
endfunction()

set(rule "================================================================================")
set(entries "")
set(linked "")
set(names "")
foreach(library IN LISTS libraries)
  if(NOT ${library}_used_packages)
    continue()
  endif()
  list(REMOVE_DUPLICATES ${library}_used_packages)
  list(SORT ${library}_used_packages)
  set(heading_packages)
  set(taken_texts)
  set(body "")
  foreach(package IN LISTS ${library}_used_packages)
    execute_process(COMMAND dpkg-query -W "-f=\${Version}" "${package}"
      OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR version STREQUAL "")
      message(FATAL_ERROR "dpkg-query cannot tell the version of the installed package ${package}")
    endif()
    list(APPEND heading_packages "${package} ${version}")
    set(copyright "${DOC_DIR}/${package}/copyright")
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "${copyright} is missing, so the notice of ${${library}_name} cannot be "
        "written: reinstall ${package} (apt-get install --reinstall ${package}) on a system that "
        "keeps /usr/share/doc/*/copyright")
    endif()
    read_lines("${copyright}" lines)
    list(GET lines 0 first_line)
    if(DEFINED ${library}_ranges)
      take_ranges("${lines}" "${${library}_ranges}" text)
    elseif(first_line MATCHES "^Format:")
      take_dep5("${lines}" "${${library}_keep}" "${${library}_drop}" text)
    else()
      message(FATAL_ERROR "${copyright} is not in the machine-readable format and no parts of it "
        "are named for ${${library}_name}")
    endif()
    # Packages of one source (the GCC ones) share one copyright file: its text once.
    string(SHA256 digest "${text}")
    if(NOT digest IN_LIST taken_texts)
      list(APPEND taken_texts "${digest}")
      string(APPEND body "From ${copyright}:\n\n${text}")
    endif()
  endforeach()
  list(JOIN heading_packages ", " heading_packages)
  set(heading "${${library}_name} (${heading_packages})")
  string(APPEND entries "${rule}\n${heading}\n${rule}\n\n${body}")
  string(APPEND linked "${${library}_name}\t${heading_packages}\n")
  list(APPEND names "${${library}_name}")
endforeach()

list(JOIN names "\n  " names)
set(preamble "Third-party notices of orvanta-plugin.exe

orvanta-plugin.exe contains code of these libraries, linked statically:
  ${names}

Each entry is headed by the library's name and the Debian packages, with their versions, that
the executable was built from, and holds the parts of those packages' copyright files that
cover what is linked.

")
decode("${preamble}${entries}" notices)
string(STRIP "${notices}" notices)
file(WRITE "${NOTICES}" "${notices}\n")
decode("${linked}" linked)
file(WRITE "${LINKED}" "${linked}")
