# Shared build settings and helpers for every folder.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# ccache, when the machine has it, keeps rebuilds in several trees cheap.
find_program(VELMO_CCACHE ccache)
if(VELMO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMO_CCACHE})
endif()

if(VELMO_TSAN AND VELMO_ASAN)
  message(FATAL_ERROR "VELMO_TSAN and VELMO_ASAN cannot be combined")
endif()
if(VELMO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
if(VELMO_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where generated test media go (written on demand by the fixture tool).
set(VELMO_MEDIA_DIR ${CMAKE_BINARY_DIR}/media CACHE PATH "Generated test media")

find_package(PkgConfig REQUIRED)

if(VELMO_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# velmo_add_test(<name> LABEL <layer> SOURCES ... [LIBS ...] [TIMEOUT s] [ENV k=v ...] [DISPLAY])
# One GoogleTest executable registered as one CTest test carrying the layer label, so a layer can
# be run alone with `ctest -L <layer>`.
# DISPLAY: the test needs an X display; it runs on a private X server of its own
# (scripts/with-display.sh), so that display tests running at the same time cannot see each
# other's windows or take each other's clicks. Other tests get no display at all.
# A skipped test case fails the CTest test: every case is meant to run where the tests run.
function(velmo_add_test name)
  cmake_parse_arguments(T "DISPLAY" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_DISPLAY)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(VELMO_ASAN OR VELMO_TSAN)
    # Sanitizer builds run several times slower, more so on a busy machine.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VELMO_MEDIA_DIR=${VELMO_MEDIA_DIR};SDL_AUDIODRIVER=dummy;${T_ENV}"
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(NOT T_DISPLAY)
    # Keeps a test that is not marked DISPLAY off any display the caller has.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endif()
endfunction()

# velmo_fuzz_target(<target>): libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
# Every sanitizer report ends the run (no recovery), so libFuzzer saves the input and fails.
function(velmo_fuzz_target target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
endfunction()
