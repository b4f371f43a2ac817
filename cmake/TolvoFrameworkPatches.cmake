# Fixes the plug-in needs in the installed framework before a packaged
# framework carries them. A patch applies, at configure time, to a copy of the
# package's file in the build folder, and that copy's folder goes first on the
# include path of the plug-in's format wrappers only: test hosts and tools keep
# the package's files. When a patch no longer applies (a framework that has the
# fix, or a file that changed), the build says so and uses the package's file
# as it is. To drop a patch, delete its file and its line below.

option(TOLVO_PATCH_FRAMEWORK "Build the plug-in with the framework fixes in cmake/patches" ON)

# Each entry: the patch, then the one module file it changes, relative to the
# framework's module folder.
set(tolvo_framework_patches
    "juce-vst3-input-mapping-by-reference.patch|juce_audio_processors/format_types/juce_VST3Common.h"
)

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
    foreach(entry IN LISTS tolvo_framework_patches)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 patch_name)
        list(GET entry 1 module_file)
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
        endforeach()
    endif()
endfunction()
