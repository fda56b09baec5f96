cmake_minimum_required(VERSION 3.22)
# The rules of the house, checked over the sources (cmake -P, run by ctest
# as "layers"):
#  - only pc98/ and the host-side tools (skdisk, the generators in */tools/)
#    include host headers;
#  - a program folder includes only its own headers and the libraries';
#  - a library includes only the layers below it;
#  - the tests, benchmarks and fuzz targets include any program or library
#    and their own folder's helpers, never each other's.
# A header is the project's when its first folder is one of the tree's, in
# quotes or in angle brackets alike.  SOURCE_DIR is the project's root.

set(host_headers
  "unistd.h" "fcntl.h" "termios.h" "dirent.h" "sys/" "filesystem" "fstream" "thread" "iostream")
set(programs tx5 sk2pc pc2sk sk2sk cnt undel tbl format vcopy envset menu colset inst skdisk)
set(host_side pc98 skdisk tests bench fuzz)
set(harnesses tests bench fuzz)
# What each library may include besides itself.
set(below_pc98 "")
set(below_toolkit pc98)
set(below_codetable pc98)
set(below_skfloppy pc98)
set(below_sktext pc98 codetable skfloppy)
set(libraries pc98 toolkit codetable skfloppy sktext)

set(tree_folders ${programs} ${libraries} ${harnesses})

set(problems "")
foreach(folder IN LISTS programs libraries harnesses)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    if(source MATCHES "/tools/")
      continue()  # generators of fixtures and tables run on the host
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      if(NOT folder IN_LIST host_side)
        foreach(host IN LISTS host_headers)
          if(header STREQUAL host OR (host MATCHES "/$" AND header MATCHES "^${host}"))
            list(APPEND problems "${source}: host header <${header}> outside pc98/")
          endif()
        endforeach()
      endif()
      if(header MATCHES "/")
        string(REGEX REPLACE "/.*" "" target "${header}")
        if(target STREQUAL folder OR NOT target IN_LIST tree_folders)
          continue()
        endif()
        if(folder IN_LIST harnesses)
          if(target IN_LIST harnesses)
            list(APPEND problems "${source}: ${folder} includes ${header}, the helpers of ${target}")
          endif()
        elseif(folder IN_LIST programs)
          if(NOT target IN_LIST libraries)
            list(APPEND problems "${source}: a program includes another program's ${header}")
          endif()
        elseif(NOT target IN_LIST below_${folder})
          list(APPEND problems "${source}: ${folder} includes ${header} from a layer it may not use")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layer rules broken:\n  ${text}")
endif()
message(STATUS "layers: every include keeps to the rules")
