# Shared build settings and helpers for every folder.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# A combined (unity) build includes sources into one file: GCC then takes the test fixtures of an
# anonymous namespace for types of a header.
if(CMAKE_UNITY_BUILD)
  add_compile_options(-Wno-subobject-linkage)
endif()

# ccache, when the machine has it, keeps rebuilds in several trees cheap.
find_program(VELMO_CCACHE ccache)
if(VELMO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELMO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMO_CCACHE})
endif()

if(VELMO_TSAN AND VELMO_ASAN)
  message(FATAL_ERROR "VELMO_TSAN and VELMO_ASAN cannot be combined")
endif()
# Sanitizer builds keep line tables only (-g1): their reports name file and line, and the trees
# build faster than with full debug information.
if(VELMO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
endif()
if(VELMO_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# The distribution's hardening for everything built here (the program, its modules, the updater,
# and the tests with them): position-independent executables, stack protector, fortified libc
# calls where optimised, full RELRO with immediate binding, and a stack that is never executable.
# The sanitizer builds bring their own instrumentation and leave these out. The package stage
# (scripts/test.d/40-package.sh) checks the shipped files with readelf.
option(VELMO_HARDEN "Build with the distribution's hardening flags" ON)
if(VELMO_HARDEN AND NOT VELMO_TSAN AND NOT VELMO_ASAN AND NOT VELMO_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

# Where generated test media go (written on demand by the fixture tool).
set(VELMO_MEDIA_DIR ${CMAKE_BINARY_DIR}/media CACHE PATH "Generated test media")

# The environment of every test: the generated media, SDL's dummy sound, and one locale whoever
# runs the test (C.UTF-8 is part of every Debian system), so that what the tools a test reads
# print and how names sort never follow the caller's. Tests of the program in other locales set
# them for the program they start.
set(VELMO_TEST_ENV "VELMO_MEDIA_DIR=${VELMO_MEDIA_DIR};SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8;LANGUAGE=")

find_package(PkgConfig REQUIRED)

if(VELMO_BUILD_TESTS)
  enable_testing()
  # The run command installs only what the program needs: say how to go on without the tests.
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest is not installed: scripts/setup.sh installs what the tests need, "
      "or configure with -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF to build the program alone")
  endif()
  include(GoogleTest)
endif()

# Sanitizer builds run several times slower, so every test's time limit grows with them there: the
# limit keeps catching a hang without failing a slow but correct run.
if(VELMO_TSAN OR VELMO_ASAN)
  set(VELMO_TEST_TIMEOUT_SCALE 3)
else()
  set(VELMO_TEST_TIMEOUT_SCALE 1)
endif()

# velmo_tests_need(<result> <target>...): whether a test folder's layers are in this tree. A tree
# that builds every folder must have them: a missing one stops the configure (a test program must
# not drop out of the run unnoticed). A tree limited with VELMO_ONLY skips the folder.
function(velmo_tests_need result)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      if(NOT VELMO_ONLY)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the tests need ${t}, which this tree does not build")
      endif()
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

# velmo_add_test(<name> LABEL <layer> SOURCES ... [LIBS ...] [TIMEOUT s] [ENV k=v ...] [ARGS ...] [DISPLAY])
# TIMEOUT (default 300) is the limit of a plain build; sanitizer builds multiply it (above).
# One GoogleTest executable registered as one CTest test carrying the layer label, so a layer can
# be run alone with `ctest -L <layer>`. Its service and report addresses point at loopback
# (tests/support/loopback_services.cpp).
# DISPLAY: the test needs an X display; it runs on a private X server of its own
# (scripts/with-display.sh), so that display tests running at the same time cannot see each
# other's windows or take each other's clicks. Other tests get no display at all.
# A skipped test case fails the CTest test: every case is meant to run where the tests run.
function(velmo_add_test name)
  cmake_parse_arguments(T "DISPLAY" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
  # Service and report addresses default to loopback in every test program.
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/loopback_services.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_DISPLAY)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELMO_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${VELMO_TEST_ENV};${T_ENV}"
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
