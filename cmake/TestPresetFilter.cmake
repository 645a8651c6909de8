# cmake -DPRESETS=<CMakePresets.json> -DPRESET=<test preset> -P TestPresetFilter.cmake
#
# Prints (on standard error, as message() does) the name filter of the test
# preset: the regular expression its "filter.include.name" holds. Fails when
# the preset or its filter is missing.
file(READ "${PRESETS}" json)
string(JSON count LENGTH "${json}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${json}" testPresets ${i} name)
    if(name STREQUAL PRESET)
        string(JSON regex ERROR_VARIABLE missing GET "${json}" testPresets ${i} filter include name)
        if(missing)
            message(FATAL_ERROR "The test preset ${PRESET} has no name filter")
        endif()
        message("${regex}")
        return()
    endif()
endforeach()
message(FATAL_ERROR "No test preset ${PRESET}")
