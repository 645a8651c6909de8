# vantrel_add_test(<source> [GUI] [LIBS <lib>...] [TIMEOUT <seconds>] [LABELS <label>...])
#
# Builds one Qt Test executable from one source file (tests/<area>/tst_<unit>.cpp)
# and registers it with CTest under the file's base name. GUI tests link the
# widget library and run on the offscreen platform.
set(VANTREL_SHARED_DATA_DIR "${PROJECT_SOURCE_DIR}/../shared/data" CACHE PATH
    "Folder of real community game data used by tests and benchmarks (skipped when absent)")

function(vantrel_add_test source)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "LIBS;LABELS" ${ARGN})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE vantrel_test_support Qt6::Test vantrel_warnings ${ARG_LIBS})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE vantrel_app)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANTREL_SHARED_DATA=${VANTREL_SHARED_DATA_DIR};VANTREL_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# vantrel_add_x11_test(<test executable> <test function>...)
#
# Registers the test <executable>_x11: the named functions of a GUI test
# executable run again on a real X server without a window manager
# (scripts/run_under_x11.sh: Xvfb started by xvfb-run, and Qt's xcb
# platform), where only the window the program activates gets the keyboard.
# Skipped (exit code 77, saying which is missing) when xvfb-run, Xvfb or
# xauth is not installed.
function(vantrel_add_x11_test name)
    add_test(NAME ${name}_x11
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/run_under_x11.sh $<TARGET_FILE:${name}> ${ARGN})
    get_test_property(${name} ENVIRONMENT environment)
    string(REPLACE "QT_QPA_PLATFORM=offscreen" "QT_QPA_PLATFORM=xcb" environment "${environment}")
    get_test_property(${name} TIMEOUT timeout)
    set_tests_properties(${name}_x11 PROPERTIES
        TIMEOUT ${timeout}
        LABELS x11
        SKIP_RETURN_CODE 77
        ENVIRONMENT "${environment}")
endfunction()
