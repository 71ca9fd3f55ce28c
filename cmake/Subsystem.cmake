# Warnings for our own code: on, and errors.
set(TR_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# Sanitizer instrumentation confuses GCC's flow analysis: it then warns about
# uninitialised values and impossible sizes that the plain build proves cannot happen.
# Clang (the fuzz build) knows only some of these and fails on the others under -Werror,
# so each is added only when the compiler accepts it.
if(TR_SANITIZE OR TR_FUZZ)
  include(CheckCXXCompilerFlag)
  foreach(flag maybe-uninitialized stringop-overflow stringop-overread array-bounds alloc-size-larger-than)
    # The negative form is tested: some of these take a value in their positive form.
    string(MAKE_C_IDENTIFIER "TR_HAS_WNO_${flag}" has_flag)
    check_cxx_compiler_flag(-Wno-${flag} ${has_flag})
    if(${has_flag})
      list(APPEND TR_WARNINGS -Wno-${flag})
    endif()
  endforeach()
endif()
# GCC 12's optimiser reports overlapping copies inside libstdc++'s string concatenation
# (`"x" + std::string`) and zero-size writes inside std::vector::insert that cannot happen;
# at -O3 these false -Wrestrict and -Wstringop-overflow reports stop a Release build. They
# stay warnings there, not errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TR_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow)
endif()

# tr_subsystem(NAME [DEPS lib...] [EXCLUDE file.cpp...]) builds every .cpp of the calling
# folder (not its sub-folders, not the EXCLUDEd ones, which another library of the folder
# builds) into the static library tr_NAME. DEPS names every library it calls: each
# library links on its own, and dependencies point down (host on top, core at the bottom).
function(tr_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(tr_${name} STATIC ${sources})
  target_include_directories(tr_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(tr_${name} PRIVATE ${TR_WARNINGS})
  target_link_libraries(tr_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# The whole engine, for the program and for tests that drive it: the host library brings
# every subsystem below it; the two backends are chosen at run time.
function(tr_link_engine target)
  target_link_libraries(${target} PRIVATE tr_host tr_platform_sdl tr_platform_headless)
endfunction()

# tr_test(NAME SOURCES... [DEPS ...] [ENGINE] [LABEL unit|engine|display] [TIMEOUT seconds])
# adds one GoogleTest program under tests/. Every test in it becomes one ctest test with
# the label (default: "engine" with ENGINE, else "unit") and a time limit (default 60 s;
# a program that needs longer says why where it passes TIMEOUT). The tests are listed
# when ctest runs, not at build time, so building never runs a test program. Their main
# program (tr_test_main) gives each test private HOME and XDG folders.
function(tr_test name)
  cmake_parse_arguments(ARG "ENGINE" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TR_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tr_test_main GTest::gtest ${ARG_DEPS})
  if(ARG_ENGINE)
    tr_link_engine(${name})
  endif()
  set(label unit)
  if(ARG_ENGINE)
    set(label engine)
  endif()
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  endif()
  set(timeout 60)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TR_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "TR_BIN_DIR=set:${CMAKE_BINARY_DIR}/bin"
      LABELS ${label} TIMEOUT ${timeout})
endfunction()
