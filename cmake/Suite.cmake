# Common settings for every target of the suite.
#
# Text inside the system is Shift-JIS: sources are UTF-8 and the compiler
# turns every narrow string literal into CP932 bytes, so "一覧表示" in the code
# is the Shift-JIS the screens store (suite_sjis).  pc98/ is host code: its
# literals stay UTF-8 (HOST_TEXT), and it does the conversions.  Code with
# Shift-JIS literals cannot include <chrono> (its "µs" has no CP932 form);
# time belongs to pc98/ anyway.

include(GNUInstallDirs)

# What ships and what is measured is one build: Release (the release,
# package and bench presets) optimises the whole program at link time, so
# the byte-at-a-time loops across module boundaries are inlined everywhere.
include(CheckIPOSupported)
check_ipo_supported(RESULT suite_ipo_supported LANGUAGES CXX)
if(suite_ipo_supported AND NOT SUITE_FUZZ)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
endif()

add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
add_library(suite_sjis INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(suite_sjis INTERFACE -finput-charset=UTF-8 -fexec-charset=CP932)
elseif(NOT SUITE_FUZZ)
  message(FATAL_ERROR "The suite needs g++ (string literals are compiled to CP932); "
                      "clang is used only for the fuzz preset")
endif()
target_include_directories(suite_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
if(SUITE_SANITIZE)
  target_compile_options(suite_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(suite_options INTERFACE -fsanitize=address,undefined)
endif()

# Shift-JIS literals unless the target is host code.
function(suite_text_encoding name host_text)
  if(NOT host_text)
    target_link_libraries(${name} PRIVATE suite_sjis)
  endif()
endfunction()

# suite_library(name [HOST_TEXT] SOURCES... [LIBS ...])
function(suite_library name)
  cmake_parse_arguments(ARG "HOST_TEXT" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC suite_options ${ARG_LIBS})
  suite_text_encoding(${name} "${ARG_HOST_TEXT}")
endfunction()

# The programs start often (TX5 runs txsk2pc for every file its list
# shows): their relocations packed, the loader reads and applies less.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" suite_packs_relocations)

# suite_program(name [HOST_TEXT] [NO_INSTALL] SOURCES... [LIBS ...]):
# build/bin/<name>, installed into PREFIX/bin unless NO_INSTALL.
function(suite_program name)
  cmake_parse_arguments(ARG "HOST_TEXT;NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS})
  suite_text_encoding(${name} "${ARG_HOST_TEXT}")
  if(suite_packs_relocations)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# The programs find these relative to their own executable: PREFIX/share/typrex5
# when installed, build/share in the build tree.
set(SUITE_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/typrex5)
set(SUITE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/typrex5)

# suite_share_file(files...): files made into build/share/ that the programs
# read at run time, installed into PREFIX/share/typrex5.
function(suite_share_file)
  install(FILES ${ARGN} DESTINATION ${SUITE_INSTALL_SHAREDIR})
endfunction()

# suite_test(name [HOST_TEXT] SOURCES... [LIBS ...]): a GoogleTest binary
# registered with CTest.
function(suite_test name)
  cmake_parse_arguments(ARG "HOST_TEXT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS} GTest::gtest test_main)
  suite_text_encoding(${name} "${ARG_HOST_TEXT}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "SUITE_BIN=${CMAKE_BINARY_DIR}/bin;SUITE_SOURCE=${PROJECT_SOURCE_DIR}")
endfunction()
