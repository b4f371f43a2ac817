# Most of the time a source file of ours takes to compile goes into parsing
# the framework's headers. With clang (the sanitized builds), each target with
# many such files parses them once, into a precompiled header, and its files
# start from it: a typical test file compiles in 60 % of the time, and a
# sanitized build is minutes shorter. GCC's precompiled header of the same
# headers is several times larger and loading it costs about what parsing
# does, so GCC builds parse as before.
#
# The framework's own module sources, which our shared code target compiles
# too, must not start from it: each sets its module's switches before it
# includes its headers.

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(tolvo_precompile_default ON)
else()
    set(tolvo_precompile_default OFF)
endif()
option(TOLVO_PRECOMPILE_HEADERS "Parse the framework's headers once per target" ${tolvo_precompile_default})

set(tolvo_framework_headers
    <juce_audio_utils/juce_audio_utils.h>
    <juce_gui_extra/juce_gui_extra.h>
)

# tolvo_precompile_framework(<target> [TESTS])
# TESTS adds GoogleTest's header, which every test file includes.
function(tolvo_precompile_framework target)
    if(NOT TOLVO_PRECOMPILE_HEADERS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 pch "TESTS" "" "")
    set(headers ${tolvo_framework_headers})
    if(pch_TESTS)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    # The module sources are found through the target's links, which may be
    # added after this call: look once the directory is read.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tolvo_skip_framework_sources [[${target}]])")
endfunction()

# The module sources the target compiles through the framework's module
# libraries it links start without the precompiled header.
function(_tolvo_skip_framework_sources target)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set(seen)
    while(libraries)
        list(POP_FRONT libraries library)
        if(library MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(library ${CMAKE_MATCH_1})
        endif()
        if(NOT TARGET ${library} OR library IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${library})
        get_target_property(real ${library} ALIASED_TARGET)
        if(real)
            set(library ${real})
        endif()
        get_target_property(sources ${library} INTERFACE_SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|mm|c)$")
                set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endforeach()
        get_target_property(more ${library} INTERFACE_LINK_LIBRARIES)
        if(more)
            list(APPEND libraries ${more})
        endif()
    endwhile()
endfunction()
