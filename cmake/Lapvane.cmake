# Shared build helpers of the project.

# Qt headers precompiled once per target; big targets opt in.
function(lapvane_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QtCore>
    <QtGui/QtGui>
    <QtWidgets/QtWidgets>)
endfunction()

# lapvane_add_plugin(<target> OUTPUT <file name without .so> SOURCES ... [LIBS ...])
# Builds a plug-in without the "lib" prefix into bin/plugins.
function(lapvane_add_plugin target)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${P_OUTPUT}
    LIBRARY_OUTPUT_DIRECTORY ${LAPVANE_PLUGINS_DIR})
  target_link_libraries(${target} PRIVATE lapvane_interface ${P_LIBS})
  # Every plug-in is part of the program that `make run` builds (lapvane-app), and of the test
  # that starts the program with all of them.
  set_property(GLOBAL APPEND PROPERTY LAPVANE_PLUGIN_TARGETS ${target})
endfunction()

# lapvane_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [WRAP script])
# Every test runs with a fresh HOME, no XDG_CONFIG_HOME and the offscreen platform
# (tests/run-isolated.sh), so Documents and the settings stores are private to it; WRAP runs it
# through a script in there (tests/decoder/decoder-net.sh: other hosts of the track's network).
function(lapvane_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;WRAP" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test lapvane_interface lapvane_testsupport ${T_LIBS})
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated.sh ${T_WRAP} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  lapvane_scale_timeout(${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# The sanitizers (with full stacks for every allocation) run the same work several times slower:
# a test's own limit is stretched there. Call it in the folder that added the test.
function(lapvane_scale_timeout name)
  if(LAPVANE_ASAN)
    get_test_property(${name} TIMEOUT limit)
    if(limit)
      math(EXPR limit "${limit} * 4")
      set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
    endif()
  endif()
  # At the end of the folder, once every set_tests_properties there has run.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lapvane_pass_limit [[${name}]])")
endfunction()

# Hands a test its ctest limit (tests/run-isolated.sh): a test function still running near it
# prints every thread's stack before ctest kills the test, the only trace a hang leaves.
function(lapvane_pass_limit name)
  get_test_property(${name} TIMEOUT limit)
  if(limit)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LAPVANE_TEST_LIMIT=${limit}")
  endif()
endfunction()

# An exact stack for every allocation makes the sanitizer build several times slower. Tests that
# allocate a great deal take the fast (frame-pointer) stacks there: live web pages (Chromium's
# allocations kept a page from loading within any limit) and models of thousands of rows under
# the model tester. Libraries are kept mapped to the end (keepmodules.c), so the leak check can
# still name the module of what Qt, Mesa and Chromium keep until exit.
function(lapvane_fast_stacks_test name)
  if(LAPVANE_ASAN)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=1:abort_on_error=0:halt_on_error=1:verify_asan_link_order=0"
      "LD_PRELOAD=$<TARGET_FILE:lapvane_keepmodules>")
  endif()
endfunction()

# lapvane_left_out(<test name> <what is missing>)
# A test the build leaves out because the machine lacked something when it was configured still
# shows in the run: a stand-in under its name prints a skip naming what was missing, which the skip
# report lists (and CI, which has everything, fails on).
function(lapvane_left_out name missing)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
    "SKIP   : ${name}::initTestCase() left out by the build, which was configured without ${missing}")
  set_tests_properties(${name} PROPERTIES LABELS "left-out")
endfunction()

# lapvane_missing(<var> [TARGETS <target>...] [FILES <path>...]): what of these the build lacks
# ("the target X and the file Y"), for lapvane_left_out; empty when it has them all.
function(lapvane_missing var)
  cmake_parse_arguments(M "" "" "TARGETS;FILES" ${ARGN})
  set(missing)
  foreach(target ${M_TARGETS})
    if(NOT TARGET ${target})
      list(APPEND missing "the target ${target}")
    endif()
  endforeach()
  foreach(path ${M_FILES})
    if(NOT EXISTS ${path})
      file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${path})
      list(APPEND missing "the file ${shown}")
    endif()
  endforeach()
  list(JOIN missing " and " missing)
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()

# lapvane_tests_need(TESTS <name>... [TARGETS <target>...] [FILES <path>...])
# Tests that cannot be built without these: when any is missing each runs as a stand-in naming it
# (lapvane_left_out) and the calling folder stops here. A macro, so that its return() is the caller's.
macro(lapvane_tests_need)
  cmake_parse_arguments(_LV_NEED "" "" "TESTS;TARGETS;FILES" ${ARGN})
  lapvane_missing(_lv_need_missing TARGETS ${_LV_NEED_TARGETS} FILES ${_LV_NEED_FILES})
  if(_lv_need_missing)
    foreach(_lv_need_test ${_LV_NEED_TESTS})
      lapvane_left_out(${_lv_need_test} "${_lv_need_missing}")
    endforeach()
    return()
  endif()
endmacro()

# lapvane_web_screen_missing(<var>): what a test of a web page on an X server lacks on this machine,
# for lapvane_left_out; empty when it has both. Reads what the caller's find_package(Qt5
# COMPONENTS WebEngineWidgets) and find_program(XVFB_RUN xvfb-run) found.
function(lapvane_web_screen_missing var)
  set(missing)
  if(NOT Qt5WebEngineWidgets_FOUND)
    list(APPEND missing "QtWebEngine (qtwebengine5-dev)")
  endif()
  if(NOT XVFB_RUN)
    list(APPEND missing "xvfb-run (Xvfb)")
  endif()
  list(JOIN missing " and " missing)
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()
