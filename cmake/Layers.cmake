# The program's layers: sablewick_add_layer(<target> <file>...) makes the
# static library of one layer from its files, each named from the project's
# root, and once every layer links to those below it, sablewick_seal_layers()
# makes an include of a header the layer does not link to an error.
#
# Includes are written from src/ ("mirror/filewriter.h"), so src/ itself is
# no target's include path: each layer has an include root of its own in the
# build tree instead, holding for each of its headers one of the same path
# that includes it. The root is PUBLIC, so that a target sees the headers of
# its own layer and of those it links to, and no others. A header goes in
# its layer's list to be seen at all.

# Writes under <root> a header for each <path> that holds <content>, with
# @path@ and @layer@ standing for the path and <layer>, and appends the files
# to the list <files_var>.
function(sablewick_write_headers root layer content files_var)
    set(files ${${files_var}})
    foreach(path IN LISTS ARGN)
        string(REPLACE "@path@" "${path}" text "${content}")
        string(REPLACE "@layer@" "${layer}" text "${text}")
        # Written only when it changes, so that a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${root}/${path} CONTENT "${text}")
        list(APPEND files ${root}/${path})
    endforeach()
    set(${files_var} ${files} PARENT_SCOPE)
endfunction()

# Removes from <root> every file but <file>..., such as the header of one
# that has since moved to another layer.
function(sablewick_keep_only root)
    file(GLOB_RECURSE stale LIST_DIRECTORIES false ${root}/*)
    if(ARGN)
        list(REMOVE_ITEM stale ${ARGN})
    endif()
    if(stale)
        file(REMOVE ${stale})
    endif()
endfunction()

function(sablewick_add_layer target)
    add_library(${target} STATIC ${ARGN})
    set(headers)
    foreach(file IN LISTS ARGN)
        if(file MATCHES "^src/(.+\\.h)$")
            list(APPEND headers ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    set(written)
    sablewick_write_headers(${root} ${target} "#include \"${CMAKE_CURRENT_SOURCE_DIR}/src/@path@\"\n"
                            written ${headers})
    sablewick_keep_only(${root} ${written})
    target_include_directories(${target} PUBLIC ${root})
    set_property(TARGET ${target} PROPERTY SABLEWICK_HEADERS ${headers})
    set_property(GLOBAL APPEND PROPERTY SABLEWICK_LAYERS ${target})
endfunction()

# The layers <target> links to, itself among them, in <out>.
function(sablewick_layers_below target out)
    set(below ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_property(layers GLOBAL PROPERTY SABLEWICK_LAYERS)
    foreach(link IN LISTS links)
        if(link IN_LIST layers)
            sablewick_layers_below(${link} linked)
            list(APPEND below ${linked})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES below)
    set(${out} ${below} PARENT_SCOPE)
endfunction()

# Without it an include of a layer above would fail only as a header not
# found. Each layer's own files see instead, for every header of a layer it
# does not link to, one that says so.
function(sablewick_seal_layers)
    get_property(layers GLOBAL PROPERTY SABLEWICK_LAYERS)
    foreach(target IN LISTS layers)
        sablewick_layers_below(${target} below)
        set(root ${CMAKE_BINARY_DIR}/layers/out-of-reach/${target})
        set(written)
        foreach(other IN LISTS layers)
            if(NOT other IN_LIST below)
                get_target_property(headers ${other} SABLEWICK_HEADERS)
                sablewick_write_headers(${root} ${other}
                    "#error \"@path@ is in @layer@, which ${target} does not link to: a layer includes only the layers below it\"\n"
                    written ${headers})
            endif()
        endforeach()
        sablewick_keep_only(${root} ${written})
        target_include_directories(${target} PRIVATE ${root})
    endforeach()
endfunction()
