# Layers point one way: family code is shared with other plug-ins, so it must
# not reach into Tolvo's processor or editor, and the processor must not reach
# into the editor. Run with -DSOURCE_DIR=<repository root> -DLAYER=<folder>
# -DFORBIDDEN=<folder>[|<folder>...].
file(GLOB sources "${SOURCE_DIR}/${LAYER}/*.h" "${SOURCE_DIR}/${LAYER}/*.cpp")
set(forbiddenPattern "${FORBIDDEN}")
set(violations "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbiddenPattern})/")
    foreach(line IN LISTS includes)
        string(APPEND violations "\n  ${source}: ${line}")
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "${LAYER}/ includes code of a layer above it:${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} ${LAYER} sources checked")
