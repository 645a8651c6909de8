# The include-floor check run on tests/fixtures/include_floors: it must fail,
# naming exactly the three includes there that point up (written as
# "../folder/file.h", as <folder/file.h>, and leaving the core folder), and
# nothing else. Run by CTest:
#   cmake -DCHECK=<check_include_floors.cmake> -DFIXTURE=<fixture folder> -P include_floors_fixture.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DCORE_DIR=${FIXTURE} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a folder with up-floor includes:\n${output}")
endif()
set(expected
    "src/core/models/up_angle.cpp:1: includes services/catalogue_service.h, a higher floor than models"
    "src/core/models/up_relative.h:2: includes ../controllers/app_controller.h, a higher floor than models"
    "src/core/utils/outside.cpp:1: includes ../../app/main_window.h, outside src/core"
    "3 include(s) of src/core point up a floor")
foreach(line IN LISTS expected)
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check did not say \"${line}\":\n${output}")
    endif()
endforeach()
message(STATUS "The check names every up-floor include of the fixture")
