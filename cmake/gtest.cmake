# GoogleTest as GTest::gtest and GTest::gtest_main. A cross build cannot link
# the host's prebuilt libraries, so it compiles Debian's GoogleTest sources
# (package googletest) for the target, only as far as the tests need them.
if(CMAKE_CROSSCOMPILING)
  set(googletest_source /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its sources' warnings (GCC 12 finds a false -Wrestrict) are not ours.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  if(NOT TARGET GTest::gtest)  # recent GoogleTest makes the aliases itself
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
