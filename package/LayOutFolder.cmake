# Lays out a plugin folder from a tree's plugin-layout.json: FOLDER is made afresh, and each file
# the layout names is copied to its path there.
#   cmake -DLAYOUT=<tree>/plugin-layout.json -DFOLDER=<folder> -P LayOutFolder.cmake
file(READ "${LAYOUT}" layout)
file(REMOVE_RECURSE "${FOLDER}")
string(JSON count LENGTH "${layout}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON destination GET "${layout}" ${index} 0)
  string(JSON source GET "${layout}" ${index} 1)
  get_filename_component(parent "${FOLDER}/${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(COPY_FILE "${source}" "${FOLDER}/${destination}" ONLY_IF_DIFFERENT)
endforeach()
message(STATUS "Plugin folder:     ${FOLDER}")
