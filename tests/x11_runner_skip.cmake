# scripts/run_under_x11.sh where xvfb-run is not to be found (a PATH of one
# empty folder): it runs nothing, exits with 77 (a skip to CTest) and says on
# its error output which tool is missing and that the *_x11 tests' checks go
# unchecked; `--check` says the same. Run by CTest:
#   cmake -DRUNNER=<run_under_x11.sh> -DEMPTY_DIR=<a folder to make empty> -P x11_runner_skip.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${EMPTY_DIR})
file(MAKE_DIRECTORY ${EMPTY_DIR})
foreach(arguments IN ITEMS "--check" "/bin/false;--anything")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${EMPTY_DIR} /bin/bash ${RUNNER} ${arguments}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL 77)
        message(FATAL_ERROR "run_under_x11.sh ${arguments} without xvfb-run gave ${result}, not 77:\n${output}${error}")
    endif()
    foreach(words IN ITEMS "Skipped: xvfb-run is not installed" "are not checked")
        string(FIND "${error}" "${words}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "run_under_x11.sh ${arguments} did not say \"${words}\" on its error output:\n"
                                "${error}")
        endif()
    endforeach()
endforeach()
message(STATUS "The X11 runner says why it skips")
