# SPDX-License-Identifier: MIT
# Per-target build settings, kept in one place so that every configuration (the normal build, the
# sanitizer builds, the fuzz build) compiles each kind of target the same way.

option(ZEB_WERROR "Treat warnings in the library, the server and the tools as errors" OFF)
# Test programs exercise the library and the server, which keep the configuration's optimisation; the
# tests' own code does not need -O2 and is the bulk of the compile time (gtest, nlohmann, std::regex in
# every file). -Og keeps them debuggable and still counts as optimisation for _FORTIFY_SOURCE.
set(ZEB_TEST_CXX_FLAGS "-Og" CACHE STRING "Extra compile options for the test programs' own code")
separate_arguments(_zeb_test_flags UNIX_COMMAND "${ZEB_TEST_CXX_FLAGS}")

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
  if(arg_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${arg_PRECOMPILE})
  endif()
endfunction()
