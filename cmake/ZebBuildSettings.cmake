# SPDX-License-Identifier: MIT
# Per-target build settings, kept in one place so that every configuration (the normal build, the
# sanitizer builds, the fuzz build) compiles each kind of target the same way.

option(ZEB_WERROR "Treat warnings in the library, the server and the tools as errors" OFF)
# Test programs exercise the library and the server, which keep the configuration's optimisation; the
# tests' own code does not need -O2 and is the bulk of the compile time (gtest, nlohmann, std::regex in
# every file). -Og keeps them debuggable and still counts as optimisation for _FORTIFY_SOURCE.
set(ZEB_TEST_CXX_FLAGS "-Og" CACHE STRING "Extra compile options for the test programs' own code")
separate_arguments(_zeb_test_flags UNIX_COMMAND "${ZEB_TEST_CXX_FLAGS}")
# Test files are compiled several to a compiler run: the template code they share (gtest, nlohmann,
# std::regex) is then generated once per batch instead of once per file. 0 turns batching off.
set(ZEB_TEST_UNITY_BATCH 8 CACHE STRING "Test files per compiler run (0: one file per run)")

# A program or library that ships: warnings are errors where asked, and its heaviest headers are
# precompiled once per target instead of parsed by every file.
function(zeb_product_target target)
  cmake_parse_arguments(arg "" "" "PRECOMPILE" ${ARGN})
  if(ZEB_WERROR)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
  endif()
  if(arg_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${arg_PRECOMPILE})
  endif()
endfunction()

# A test program or its support library: the test flags above, and the headers its files share
# precompiled once per target.
function(zeb_test_target target)
  cmake_parse_arguments(arg "" "" "PRECOMPILE" ${ARGN})
  target_compile_options(${target} PRIVATE ${_zeb_test_flags})
  if(ZEB_TEST_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEB_TEST_UNITY_BATCH})
  endif()
  if(arg_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${arg_PRECOMPILE})
  endif()
endfunction()
