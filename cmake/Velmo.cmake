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

# velmo_add_test(<name> LABEL <layer> SOURCES ... [LIBS ...] [TIMEOUT s] [ENV k=v ...])
# One GoogleTest executable registered as one CTest test carrying the layer label, so a layer can
# be run alone with `ctest -L <layer>`.
function(velmo_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VELMO_MEDIA_DIR=${VELMO_MEDIA_DIR};${T_ENV}")
endfunction()
