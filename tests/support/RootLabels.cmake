# Read by CTest once the lists of discovered tests are known (TEST_INCLUDE_FILES): the labels
# of the discovered tests. A test whose body holds QTEST_NEEDS_ROOT or QTEST_CASE_NEEDS_ROOT
# needs root: it gets the label "root" beside its own, found in its source, so that a new test
# with the marker has it without a list to keep. Every other discovered test runs with
# QTEST_ROOT_LABEL=no, and a marker it reaches fails it: the scan below missed that marker
# (one in a helper function between two tests, say).
#
# In: qtest_sources (the test sources), qtest_kinds (the names of the lists of discovered
# tests) and, for each such list, qtest_labels_<list> (its labels without "root").

set(qtest_root_tests "")
foreach(source IN LISTS qtest_sources)
  file(READ "${source}" text)
  # The test a marker belongs to is the last one defined before it.
  string(REGEX MATCHALL "TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+|QTEST_(CASE_)?NEEDS_ROOT\\("
         tokens "${text}")
  set(test "")
  foreach(token IN LISTS tokens)
    if(token MATCHES "^TEST(_F|_P)?\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$")
      set(test "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    elseif(NOT test STREQUAL "")
      list(APPEND qtest_root_tests "${test}")
    endif()
  endforeach()
endforeach()

foreach(kind IN LISTS qtest_kinds)
  foreach(test IN LISTS ${kind})
    # "e2e.Seeds/Suite.Name/17" is the case 17 of the parameterised Suite.Name.
    string(REGEX REPLACE "^[a-z0-9]+\\.([A-Za-z0-9_]+/)?([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)(/.*)?$" "\\2" name "${test}")
    list(FIND qtest_root_tests "${name}" at)
    if(at GREATER -1)
      set_tests_properties(${test} PROPERTIES LABELS "${qtest_labels_${kind}};root")
    else()
      set_tests_properties(${test} PROPERTIES LABELS "${qtest_labels_${kind}}" ENVIRONMENT "QTEST_ROOT_LABEL=no")
    endif()
  endforeach()
endforeach()
