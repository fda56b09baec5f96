# Common settings for every target of the suite.
#
# Text inside the system is Shift-JIS: sources are UTF-8 and the compiler
# turns every narrow string literal into CP932 bytes, so "一覧表示" in the code
# is the Shift-JIS the screens store.  Host-side text (stderr, file names)
# goes through pc98/ and uses u8"" literals or ASCII.

add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(suite_options INTERFACE -finput-charset=UTF-8 -fexec-charset=CP932)
elseif(NOT SUITE_FUZZ)
  message(FATAL_ERROR "The suite needs g++ (string literals are compiled to CP932); "
                      "clang is used only for the fuzz preset")
endif()
target_include_directories(suite_options INTERFACE ${PROJECT_SOURCE_DIR})
if(SUITE_SANITIZE)
  target_compile_options(suite_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(suite_options INTERFACE -fsanitize=address,undefined)
endif()

# suite_library(name SOURCES... [LIBS ...])
function(suite_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC suite_options ${ARG_LIBS})
endfunction()

# suite_program(name SOURCES... [LIBS ...]): build/bin/<name>
function(suite_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS})
endfunction()

# suite_test(name SOURCES... [LIBS ...]): a GoogleTest binary registered with CTest.
function(suite_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "SUITE_BIN=${CMAKE_BINARY_DIR}/bin;SUITE_SOURCE=${PROJECT_SOURCE_DIR}")
endfunction()
