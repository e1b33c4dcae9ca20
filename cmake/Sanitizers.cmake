# Builds everything with the sanitizers named in SABLEWICK_SANITIZE (set by
# the debug-asan and tsan presets) and says in SABLEWICK_TEST_ENVIRONMENT how
# the tests run under them.
#
# Qt, glib and fontconfig come from Debian and are not instrumented: the
# suppression files beside the tests name what they report that is not ours.

set(SABLEWICK_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, \"address;undefined\" or \"thread\"")
set(SABLEWICK_TEST_ENVIRONMENT "")

if(NOT SABLEWICK_SANITIZE)
    return()
endif()

list(JOIN SABLEWICK_SANITIZE "," _sablewick_sanitizers)
# No recovery: the first fault fails the test where it happens instead of
# scrolling past in a log that still ends in PASS.
add_compile_options(-fsanitize=${_sablewick_sanitizers} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${_sablewick_sanitizers})

set(_sablewick_suppressions ${CMAKE_SOURCE_DIR}/tests/sanitizers)
if("address" IN_LIST SABLEWICK_SANITIZE)
    list(APPEND SABLEWICK_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
        "LSAN_OPTIONS=suppressions=${_sablewick_suppressions}/lsan.supp:print_suppressions=0")
endif()
if("undefined" IN_LIST SABLEWICK_SANITIZE)
    list(APPEND SABLEWICK_TEST_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if("thread" IN_LIST SABLEWICK_SANITIZE)
    # die_after_fork=0: tst_concurrent starts the programs that write the
    # file alongside it (QProcess) while Qt's own threads are running.
    list(APPEND SABLEWICK_TEST_ENVIRONMENT
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=${_sablewick_suppressions}/tsan.supp")
endif()
# Every step of the edit fuzz runs many times slower under a sanitizer; a
# fifteenth of the steps still reaches every kind of edit many times over.
list(APPEND SABLEWICK_TEST_ENVIRONMENT "SABLEWICK_FUZZ_STEPS=200")
