# Fixes the plug-in needs in the installed framework before a packaged
# framework carries them. A patch applies, at configure time, to a copy of the
# package's file in the build folder, and that copy's folder goes first on the
# include path of the plug-in's format wrappers only: test hosts and tools keep
# the package's files. When a patch no longer applies (a framework that has the
# fix, or a file that changed), the build says so and uses the package's file
# as it is. To drop a patch, delete its file and its line below.

option(TOLVO_PATCH_FRAMEWORK "Build the plug-in with the framework fixes in cmake/patches" ON)

# Each entry: the patch, then the one module file it changes, relative to the
# framework's module folder. A wrapper's own source file includes its format's
# code by a path relative to itself, which no include folder can redirect; for
# such a file a third field names the wrapper source that includes it, and the
# plug-in compiles a copy of that source beside the patched copy instead.
set(tolvo_framework_patches
    "juce-vst3-input-mapping-by-reference.patch|juce_audio_processors/format_types/juce_VST3Common.h"
    "juce-lv2-enable-port-bypasses-on-change.patch|juce_audio_plugin_client/LV2/juce_LV2_Client.cpp|juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    "juce-vst3-choice-is-a-list.patch|juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp|juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
)

# Makes the format's wrapper library hand its consumers a copy of the wrapper
# source from the patched folder instead of the package's, so that the copy's
# relative include reaches the patched file beside it. Only the plug-in's own
# format target links that library.
function(tolvo_compile_wrapper_copy modules patched_root wrapper_source)
    get_filename_component(name "${wrapper_source}" NAME)
    if(NOT name MATCHES "^juce_audio_plugin_client_([A-Za-z0-9]+)\\.cpp$")
        message(FATAL_ERROR "Framework patches: ${wrapper_source} is no format wrapper's source")
    endif()
    set(library juce_audio_plugin_client_${CMAKE_MATCH_1})
    set(copy "${patched_root}/${wrapper_source}")
    file(COPY_FILE "${modules}/${wrapper_source}" "${copy}" ONLY_IF_DIFFERENT)

    get_target_property(sources ${library} INTERFACE_SOURCES)
    list(FIND sources "${modules}/${wrapper_source}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Framework patches: ${library} does not compile ${modules}/${wrapper_source}")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${copy}")
    set_property(TARGET ${library} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

# The format wrappers of `plugin` (the targets the framework made for it) find
# the patched copies first. The shared code target is left alone: it compiles
# no file that includes the patched headers, and its include path is handed on
# to everything that links it, test hosts included.
function(tolvo_patch_framework_for plugin)
    if(NOT TOLVO_PATCH_FRAMEWORK)
        message(STATUS "Framework patches: off (TOLVO_PATCH_FRAMEWORK); the plug-in uses the package's files")
        return()
    endif()

    find_program(TOLVO_PATCH_PROGRAM patch)
    if(NOT TOLVO_PATCH_PROGRAM)
        message(FATAL_ERROR "The framework patches need the 'patch' program (Debian package 'patch'), "
                            "or configure with -DTOLVO_PATCH_FRAMEWORK=OFF to build without them.")
    endif()

    get_target_property(modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(patched_root "${CMAKE_BINARY_DIR}/framework-patched")
    set(scratch_root "${CMAKE_BINARY_DIR}/CMakeFiles/framework-patching")

    set(applied)
    set(original_folders)
    foreach(entry IN LISTS tolvo_framework_patches)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 patch_name)
        list(GET entry 1 module_file)
        set(wrapper_source "")
        list(LENGTH entry fields)
        if(fields GREATER 2)
            list(GET entry 2 wrapper_source)
        endif()
        set(patch "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/${patch_name}")
        set(original "${modules}/${module_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}" "${original}")

        # The patch works on a fresh copy every time, and the copy the compiler
        # sees is only rewritten when its text changes, so configuring again
        # does not rebuild the wrappers.
        get_filename_component(folder "${module_file}" DIRECTORY)
        file(REMOVE_RECURSE "${scratch_root}")
        file(MAKE_DIRECTORY "${scratch_root}/${folder}" "${patched_root}/${folder}")
        file(COPY_FILE "${original}" "${scratch_root}/${module_file}")
        set(patch_arguments --batch --silent --no-backup-if-mismatch --reject-file=- -p1
                            -d "${scratch_root}" -i "${patch}")
        execute_process(COMMAND "${TOLVO_PATCH_PROGRAM}" --forward ${patch_arguments}
                        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
        if(NOT failed)
            file(COPY_FILE "${scratch_root}/${module_file}" "${patched_root}/${module_file}" ONLY_IF_DIFFERENT)
            list(APPEND applied "${patched_root}/${module_file}")
            if(wrapper_source)
                tolvo_compile_wrapper_copy("${modules}" "${patched_root}" "${wrapper_source}")
                list(APPEND applied "${patched_root}/${wrapper_source}")
                # The copy's own relative includes ("../utility/...") must
                # reach the package's files as they would from the original.
                list(APPEND original_folders "${modules}/${folder}")
            endif()
            message(STATUS "Framework patch ${patch_name}: applied to a copy of ${module_file} for ${plugin}")
            continue()
        endif()

        file(COPY_FILE "${original}" "${scratch_root}/${module_file}")
        execute_process(COMMAND "${TOLVO_PATCH_PROGRAM}" --dry-run --reverse ${patch_arguments}
                        RESULT_VARIABLE not_reversible OUTPUT_QUIET ERROR_QUIET)
        if(NOT not_reversible)
            message(STATUS "Framework patch ${patch_name}: ${original} already has the fix; "
                           "the plug-in uses it as it is, and the patch can be dropped")
        else()
            message(WARNING "Framework patch ${patch_name} does not apply to ${original}; "
                            "the plug-in uses the package's file as it is")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${scratch_root}")

    # A copy left by a patch that was dropped or stopped applying must not
    # shadow the package's file.
    file(GLOB_RECURSE copies LIST_DIRECTORIES false "${patched_root}/*")
    foreach(copy IN LISTS copies)
        if(NOT copy IN_LIST applied)
            file(REMOVE "${copy}")
        endif()
    endforeach()

    if(applied)
        get_target_property(wrappers ${plugin} JUCE_ACTIVE_PLUGIN_TARGETS)
        foreach(wrapper IN LISTS wrappers)
            # The wrappers include the framework's files as
            # <module/folder/file.h>, so a folder ahead of the module folder wins.
            target_include_directories(${wrapper} BEFORE PRIVATE "${patched_root}")
            if(original_folders)
                target_include_directories(${wrapper} AFTER PRIVATE ${original_folders})
            endif()
        endforeach()
    endif()
endfunction()
