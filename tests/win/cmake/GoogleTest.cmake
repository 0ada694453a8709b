# Stands in for CMake's GoogleTest module in the Windows build, so the portable tests' CMake files
# stay as they are on Linux. Listing each case would start Wine once per case; instead each test
# executable becomes one ctest (named by kv_win_test_name, e.g. win.unit.url.kv_url_tests) that runs
# all its cases in one Wine process and prints GoogleTest's own per-case report.
# Accepted: EXTRA_ARGS, WORKING_DIRECTORY, PROPERTIES (set on that ctest), TEST_PREFIX/TEST_SUFFIX
# (added to the name); the rest of gtest_discover_tests' options are ignored.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
    "WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE;TEST_FILTER"
    "EXTRA_ARGS;PROPERTIES")
  kv_win_test_name(${target} name)
  set(name "${arg_TEST_PREFIX}${name}${arg_TEST_SUFFIX}")
  set(extra)
  if(arg_TEST_FILTER)
    set(extra "--gtest_filter=${arg_TEST_FILTER}")
  endif()
  set(wd)
  if(arg_WORKING_DIRECTORY)
    set(wd WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  kv_win_test(NAME ${name} COMMAND ${target} --gtest_color=no ${extra} ${arg_EXTRA_ARGS} ${wd}
              PROPERTIES ${arg_PROPERTIES})
  if(arg_TEST_LIST)
    set(${arg_TEST_LIST} ${name} PARENT_SCOPE)
  endif()
endfunction()

function(gtest_add_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "SKIP_DEPENDENCY" "TARGET;WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;TEST_LIST"
                        "SOURCES;EXTRA_ARGS")
  gtest_discover_tests(${arg_TARGET} EXTRA_ARGS ${arg_EXTRA_ARGS})
endfunction()
