# The include-floor check run on tests/fixtures/include_floors: it must fail,
# naming exactly the seven includes there that point up (written as
# "../folder/file.h", as <folder/file.h>, leaving the core folder, and four
# that step through another folder with "." and ".."), and nothing else. Run by CTest:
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
    "src/core/models/up_disguised.h:2: includes models/../controllers/app_controller.h, a higher floor than models"
    "src/core/models/up_disguised.h:3: includes models/./../rules/rules_engine.h, a higher floor than models"
    "src/core/models/up_disguised.h:4: includes models/./../startup/startup_sequence.h, a higher floor than models"
    "src/core/services/outside_disguised.cpp:1: includes services/../../app/main_window.h, outside src/core"
    "7 include(s) of src/core point up a floor")
foreach(line IN LISTS expected)
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check did not say \"${line}\":\n${output}")
    endif()
endforeach()
message(STATUS "The check names every up-floor include of the fixture")
