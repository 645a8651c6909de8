# Reads every include of src/core and fails when one points to a higher floor
# than the file's own. The floors, from the bottom:
#   platform < utils < models < parsers < services < rules < controllers
#   < view_models < startup
# An include names its target as "folder/file.h" or <folder/file.h> (from
# src/core), or as "../folder/file.h" or "./file.h" (from the including file's
# folder). The path is cleaned before its floor is judged, so one that steps
# through another folder ("models/../controllers/file.h", "./../folder/file.h",
# <models/./../startup/file.h>) is judged by the folder it ends in; one that
# leaves src/core points up too. The logging service is reachable from every
# floor. Run by CTest:
#   cmake -DCORE_DIR=<src/core> -P check_include_floors.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CORE_DIR)
    message(FATAL_ERROR "CORE_DIR is not set")
endif()
# A folder named from where the check runs counts from there; a folder that
# is not there, or holds no source, fails rather than passing unread.
cmake_path(ABSOLUTE_PATH CORE_DIR NORMALIZE)
if(NOT IS_DIRECTORY "${CORE_DIR}")
    message(FATAL_ERROR "${CORE_DIR} is not a folder")
endif()

set(floors platform utils models parsers services rules controllers view_models startup)
set(reachable_from_every_floor "services/logging_service.h")

cmake_path(SET core NORMALIZE "${CORE_DIR}/")
file(GLOB_RECURSE sources RELATIVE "${CORE_DIR}" "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp")
if(NOT sources)
    message(FATAL_ERROR "${CORE_DIR} holds no .h or .cpp file")
endif()
set(violations 0)
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" own_folder "${source}")
    list(FIND floors "${own_folder}" own_floor)
    if(own_floor EQUAL -1)
        message(NOTICE "src/core/${source}: the folder '${own_folder}' has no floor; add it to the list in this script")
        math(EXPR violations "${violations} + 1")
        continue()
    endif()
    file(STRINGS "${CORE_DIR}/${source}" lines)
    set(line_number 0)
    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(written "${CMAKE_MATCH_1}")
            set(quoted TRUE)
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
            set(written "${CMAKE_MATCH_1}")
            set(quoted FALSE)
        else()
            continue()
        endif()
        # The target as a cleaned path from src/core: a quoted "./" or "../"
        # at the start goes from the including file's folder, anything else
        # (and every <...> form) from src/core; every "." and ".." on the way
        # is resolved.
        cmake_path(IS_ABSOLUTE written absolute)
        if(absolute)
            set(base "")
        elseif(quoted AND written MATCHES "^\\.\\.?/")
            get_filename_component(base "${CORE_DIR}/${source}" DIRECTORY)
            string(APPEND base "/")
        else()
            set(base "${core}")
        endif()
        cmake_path(SET resolved NORMALIZE "${base}${written}")
        cmake_path(IS_PREFIX core "${resolved}" NORMALIZE inside)
        if(NOT inside)
            message(NOTICE "src/core/${source}:${line_number}: includes ${written}, outside src/core")
            math(EXPR violations "${violations} + 1")
            continue()
        endif()
        cmake_path(RELATIVE_PATH resolved BASE_DIRECTORY "${core}" OUTPUT_VARIABLE target)
        if(target IN_LIST reachable_from_every_floor)
            continue()
        endif()
        if(NOT target MATCHES "^([^/]+)/")
            continue()
        endif()
        list(FIND floors "${CMAKE_MATCH_1}" target_floor)
        if(target_floor GREATER own_floor)
            message(NOTICE "src/core/${source}:${line_number}: includes ${written}, a higher floor than ${own_folder}")
            math(EXPR violations "${violations} + 1")
        endif()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) of src/core point up a floor")
endif()
message(STATUS "Every include of src/core points to its own floor or below")
