# Rewrites the statements of an LV2 bundle's Turtle files that the LV2 schemas
# do not allow, so the bundle validates, without changing anything a host
# reads from it: ports, parameters, labels, ranges, defaults, units and the
# preset's values stay as the framework wrote them.
#
# Usage: cmake -DBUNDLE=<bundle folder> -P Lv2SchemaConformance.cmake
#
# What the framework's LV2 wrapper writes, and what becomes of it:
# - dsp.ttl gives the plug-in a doap:maintainer and a doap:release, which the
#   schema allows on a doap:Project only: the plug-in is also typed as one.
# - dsp.ttl puts lv2:portProperty (enumeration, toggled) on parameters, but
#   port properties belong to ports: the statements go. Hosts take a
#   parameter's labels from its scale points, which stay.
# - ui.ttl lists ui:noUserResize as extension data, which it is not (it is a
#   feature, and a resizable interface must not claim it), and opts:interface
#   as an optional feature, which it is not (it is extension data, and stays
#   listed as such): both entries go.
# - manifest.ttl's preset stores its program number under a property that is
#   defined nowhere: the property is defined, with a label.
#
# Each rewrite is done only where the framework wrote the fault, so running
# this on a corrected bundle (or on a framework's bundle that is right) changes
# nothing. A file this script cannot read as expected stops the build.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED BUNDLE OR NOT EXISTS "${BUNDLE}/manifest.ttl")
    message(FATAL_ERROR "Lv2SchemaConformance: no LV2 bundle given (-DBUNDLE=...) or no manifest.ttl in ${BUNDLE}")
endif()

# Removes `item` from the object list of `predicate` in the statement text:
# "\t<predicate>\n\t\tA ,\n\t\tB ;\n" (or ending in " ." for the last one).
function(drop_list_item text_var predicate item)
    set(text "${${text_var}}")
    string(FIND "${text}" "\t${predicate}\n" start)
    if(start EQUAL -1)
        return()
    endif()
    string(LENGTH "\t${predicate}\n" head_length)
    math(EXPR list_start "${start} + ${head_length}")
    string(SUBSTRING "${text}" ${list_start} -1 rest)
    string(REGEX MATCH "^[^;.]*[ \t]([;.])\n" list_text "${rest}")
    if(list_text STREQUAL "")
        message(FATAL_ERROR "Lv2SchemaConformance: the list of ${predicate} does not end")
    endif()
    set(terminator "${CMAKE_MATCH_1}")
    string(LENGTH "${list_text}" list_length)
    string(SUBSTRING "${rest}" ${list_length} -1 after)

    string(REGEX REPLACE "[ \t]*[;.]\n$" "" list_text "${list_text}")
    string(REPLACE "," ";" entries "${list_text}")
    set(kept)
    set(found FALSE)
    foreach(entry IN LISTS entries)
        string(STRIP "${entry}" entry)
        if(entry STREQUAL item)
            set(found TRUE)
        elseif(NOT entry STREQUAL "")
            list(APPEND kept "${entry}")
        endif()
    endforeach()
    if(NOT found)
        return()
    endif()
    if(NOT kept)
        message(FATAL_ERROR "Lv2SchemaConformance: ${item} is the only entry of ${predicate}")
    endif()

    string(SUBSTRING "${text}" 0 ${list_start} before)
    list(JOIN kept " ,\n\t\t" joined)
    set(${text_var} "${before}\t\t${joined} ${terminator}\n${after}" PARENT_SCOPE)
    message(STATUS "Lv2SchemaConformance: ${item} dropped from ${predicate}")
endfunction()

function(rewrite_file name)
    set(path "${BUNDLE}/${name}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Lv2SchemaConformance: no ${name} in ${BUNDLE}")
    endif()
    file(READ "${path}" original)
    set(text "${original}")
    cmake_language(CALL "fix_${name}" text)
    if(NOT text STREQUAL original)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()

# Subjects are written at the start of a line, their statements indented by
# one tab, the entries of a list or of a port by two.
function(fix_dsp.ttl text_var)
    set(text "${${text_var}}")
    if(text MATCHES "\n\tdoap:(maintainer|release) " AND NOT text MATCHES "doap:Project")
        string(FIND "${text}" "\n\ta lv2:Plugin ;\n" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "Lv2SchemaConformance: dsp.ttl has a doap:maintainer or doap:release, "
                                "but no plug-in typed as '\\ta lv2:Plugin ;'")
        endif()
        string(REPLACE "\n\ta lv2:Plugin ;\n" "\n\ta lv2:Plugin , doap:Project ;\n" text "${text}")
        message(STATUS "Lv2SchemaConformance: the plug-in is typed as a doap:Project too")
    endif()

    # One tab: a statement of a parameter (or of the plug-in), never of a
    # port, whose statements are indented by two.
    string(REGEX MATCHALL "\n\tlv2:portProperty " statements "${text}")
    if(statements)
        string(REGEX REPLACE "\n\tlv2:portProperty [^\n]*;\n" "\n" text "${text}")
        if(text MATCHES "\n\tlv2:portProperty ")
            message(FATAL_ERROR "Lv2SchemaConformance: a parameter's lv2:portProperty in dsp.ttl ends its statement")
        endif()
        list(LENGTH statements count)
        message(STATUS "Lv2SchemaConformance: ${count} port properties of parameters dropped")
    endif()
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

function(fix_ui.ttl text_var)
    set(text "${${text_var}}")
    drop_list_item(text "lv2:extensionData" "ui:noUserResize")
    drop_list_item(text "lv2:optionalFeature" "opts:interface")
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

function(fix_manifest.ttl text_var)
    set(text "${${text_var}}")
    string(REGEX MATCH "state:state \\[ <([^>]+:Program)> " program "${text}")
    set(property "${CMAKE_MATCH_1}")
    string(FIND "${text}" "\n<${property}>\n" defined)
    if(property AND defined EQUAL -1)
        string(APPEND text "\n<${property}>\n"
                           "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                           "\trdfs:label \"Program\" ;\n"
                           "\trdfs:range xsd:int .\n")
        message(STATUS "Lv2SchemaConformance: the presets' program property is defined")
    endif()
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

rewrite_file(dsp.ttl)
rewrite_file(ui.ttl)
rewrite_file(manifest.ttl)
