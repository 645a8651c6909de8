# The include-floor check run on tests/fixtures/include_floors: it must fail,
# naming exactly the seven includes there that point up (written as
# "../folder/file.h", as <folder/file.h>, leaving the core folder, and four
# that step through another folder with "." and ".."), and nothing else. Each
# line of the check's output is compared whole, so "17 include(s)" is not
# taken for "7 include(s)". Run by CTest:
#   cmake -DCHECK=<check_include_floors.cmake> -DFIXTURE=<fixture folder> -P include_floors_fixture.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DCORE_DIR=${FIXTURE} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a folder with up-floor includes:\n${output}")
endif()
set(expected_includes
    "src/core/models/up_angle.cpp:1: includes services/catalogue_service.h, a higher floor than models"
    "src/core/models/up_relative.h:2: includes ../controllers/app_controller.h, a higher floor than models"
    "src/core/utils/outside.cpp:1: includes ../../app/main_window.h, outside src/core"
    "src/core/models/up_disguised.h:2: includes models/../controllers/app_controller.h, a higher floor than models"
    "src/core/models/up_disguised.h:3: includes models/./../rules/rules_engine.h, a higher floor than models"
    "src/core/models/up_disguised.h:4: includes models/./../startup/startup_sequence.h, a higher floor than models"
    "src/core/services/outside_disguised.cpp:1: includes services/../../app/main_window.h, outside src/core")
set(expected_count "7 include(s) of src/core point up a floor")

# The output as a list of its lines, each without the indentation CMake's
# error report gives it.
string(REPLACE ";" "," output_lines "${output}")
string(REPLACE "\n" ";" output_lines "${output_lines}")
set(lines "")
foreach(line IN LISTS output_lines)
    string(STRIP "${line}" line)
    list(APPEND lines "${line}")
endforeach()

foreach(line IN LISTS expected_includes ITEMS "${expected_count}")
    if(NOT line IN_LIST lines)
        message(FATAL_ERROR "the check did not say \"${line}\":\n${output}")
    endif()
endforeach()
foreach(line IN LISTS lines)
    if(line MATCHES "^src/core/" AND NOT line IN_LIST expected_includes)
        message(FATAL_ERROR "the check named an include that does not point up: \"${line}\":\n${output}")
    endif()
endforeach()
message(STATUS "The check names every up-floor include of the fixture, and only those")
