# cmake -DPRESETS=<CMakePresets.json> -DPRESET=<test preset> [-DFIELD=name|label] -P TestPresetFilter.cmake
#
# Prints (on standard error, as message() does) a filter of the test preset:
# the regular expression its "filter.include.<FIELD>" holds (FIELD: "name",
# the default, or "label"). Fails when the preset or that filter is missing.
if(NOT FIELD)
    set(FIELD name)
endif()
file(READ "${PRESETS}" json)
string(JSON count LENGTH "${json}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${json}" testPresets ${i} name)
    if(name STREQUAL PRESET)
        string(JSON regex ERROR_VARIABLE missing GET "${json}" testPresets ${i} filter include ${FIELD})
        if(missing)
            message(FATAL_ERROR "The test preset ${PRESET} has no ${FIELD} filter")
        endif()
        message("${regex}")
        return()
    endif()
endforeach()
message(FATAL_ERROR "No test preset ${PRESET}")
