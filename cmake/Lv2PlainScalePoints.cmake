# Rewrites the scale points of an LV2 bundle's dsp.ttl as plain parameter
# values.
#
# Usage: cmake -DTTL=<bundle>/dsp.ttl -P Lv2PlainScalePoints.cmake
#
# The framework's LV2 wrapper publishes each switch and choice with its plain
# range (a choice of three items runs from 0 to 2) and takes plain values from
# the host, but it writes the values of the scale points normalised: 0, 0.5
# and 1 for those three items. A host that offers the labels then sends 0.5
# for the middle item, which the wrapper reads as a quarter of the range. The
# n scale points of a parameter belong to its n plain values min, min + 1 ...
# max, in the order the wrapper writes them, so they are rewritten as those.
#
# Values that are already plain (a framework that writes them right, or a file
# this script has corrected before) are left alone; anything else stops the
# build rather than publish labels that play the wrong value.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2PlainScalePoints: no dsp.ttl given (-DTTL=...) or no such file: ${TTL}")
endif()

file(READ "${TTL}" rest)
set(corrected "")
set(changed FALSE)

# Each parameter is a block of its own, ended by a blank line, and its scale
# points close the block. The text is walked with FIND and SUBSTRING rather
# than with lists, since Turtle is full of semicolons.
while(TRUE)
    string(FIND "${rest}" "\tlv2:scalePoint " points_at)
    if(points_at EQUAL -1)
        break()
    endif()

    string(SUBSTRING "${rest}" 0 ${points_at} head)
    string(SUBSTRING "${rest}" ${points_at} -1 rest)
    string(FIND "${rest}" "] .\n" points_end)
    if(points_end EQUAL -1)
        message(FATAL_ERROR "Lv2PlainScalePoints: a list of scale points in ${TTL} does not end")
    endif()
    math(EXPR points_end "${points_end} + 4")
    string(SUBSTRING "${rest}" 0 ${points_end} points)
    string(SUBSTRING "${rest}" ${points_end} -1 rest)

    string(FIND "${head}" "\n\n" block_at REVERSE)
    if(block_at EQUAL -1)
        set(block_at 0)
    endif()
    string(SUBSTRING "${head}" ${block_at} -1 block)
    string(REGEX MATCH "(^|\n)(plug:[^\n]+)\n" subject_line "${block}")
    set(subject "${CMAKE_MATCH_2}")
    string(REGEX MATCH "lv2:minimum (-?[0-9]+)[ \t\n;]" minimum_text "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum (-?[0-9]+)[ \t\n;]" maximum_text "${block}")
    set(maximum "${CMAKE_MATCH_1}")
    if(subject STREQUAL "" OR minimum STREQUAL "" OR maximum STREQUAL "")
        message(FATAL_ERROR "Lv2PlainScalePoints: scale points in ${TTL} on a parameter without a "
                            "subject or without a whole-number lv2:minimum and lv2:maximum:\n${block}")
    endif()

    # The values as written, in order.
    set(values "")
    set(scan "${points}")
    while(TRUE)
        string(REGEX MATCH "rdf:value ([^ \t\n;]+)" value_text "${scan}")
        if(value_text STREQUAL "")
            break()
        endif()
        list(APPEND values "${CMAKE_MATCH_1}")
        string(FIND "${scan}" "${value_text}" value_at)
        string(LENGTH "${value_text}" value_length)
        math(EXPR value_at "${value_at} + ${value_length}")
        string(SUBSTRING "${scan}" ${value_at} -1 scan)
    endwhile()

    list(LENGTH values count)
    math(EXPR last "${count} - 1")
    math(EXPR span "${maximum} - ${minimum}")
    if(NOT span EQUAL last)
        message(FATAL_ERROR "Lv2PlainScalePoints: ${subject} has ${count} scale points for the "
                            "range ${minimum} to ${maximum}")
    endif()

    # Plain already: min, min + 1 ... max. Normalised: index / (count - 1),
    # which the wrapper prints with six significant digits; compared here in
    # millionths, since CMake's arithmetic is integer only.
    set(plain TRUE)
    set(normalised TRUE)
    foreach(index RANGE ${last})
        list(GET values ${index} value)
        math(EXPR expected "${minimum} + ${index}")
        if(NOT value STREQUAL expected)
            set(plain FALSE)
        endif()
        if(index EQUAL 0)
            if(NOT value STREQUAL "0")
                set(normalised FALSE)
            endif()
        elseif(index EQUAL last)
            if(NOT value STREQUAL "1")
                set(normalised FALSE)
            endif()
        elseif(value MATCHES "^0\\.([0-9]+)$")
            string(SUBSTRING "${CMAKE_MATCH_1}000000" 0 6 millionths)
            math(EXPR error "${millionths} - ${index} * 1000000 / ${last}")
            if(error GREATER 2 OR error LESS -2)
                set(normalised FALSE)
            endif()
        else()
            set(normalised FALSE)
        endif()
    endforeach()

    if(NOT plain)
        if(NOT normalised)
            list(JOIN values ", " listed)
            message(FATAL_ERROR "Lv2PlainScalePoints: the scale points of ${subject} (${listed}) are "
                                "neither its plain values nor normalised ones")
        endif()
        set(index 0)
        set(scan "${points}")
        set(points "")
        while(TRUE)
            string(REGEX MATCH "rdf:value ([^ \t\n;]+)" value_text "${scan}")
            if(value_text STREQUAL "")
                break()
            endif()
            string(FIND "${scan}" "${value_text}" value_at)
            string(SUBSTRING "${scan}" 0 ${value_at} before)
            string(LENGTH "${value_text}" value_length)
            math(EXPR value_at "${value_at} + ${value_length}")
            string(SUBSTRING "${scan}" ${value_at} -1 scan)
            math(EXPR value "${minimum} + ${index}")
            string(APPEND points "${before}rdf:value ${value}")
            math(EXPR index "${index} + 1")
        endwhile()
        string(APPEND points "${scan}")
        set(changed TRUE)
        message(STATUS "${subject}: scale points published at the plain values ${minimum} to ${maximum}")
    endif()

    string(APPEND corrected "${head}${points}")
endwhile()
string(APPEND corrected "${rest}")

if(changed)
    file(WRITE "${TTL}" "${corrected}")
endif()
