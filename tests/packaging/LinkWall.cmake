# kestravin_link_wall_report(FILE): writes to FILE which service, view and
# model library (a library defined below src/app/services, src/app/views or
# src/app/models) links a desktop backend (one defined below
# src/app/platform/linux), and through which libraries, reading each
# library's LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES (what it hands on, an
# INTERFACE keyword's) and, past it, the INTERFACE_LINK_LIBRARIES of what
# it links ($<LINK_ONLY:...> is how a static library hands on its PRIVATE
# ones, and any generator expression is read as linking what it names). A
# generator expression may hold a `;` ("$<$<BOOL:...>:a;b>"), which splits it
# when the link list is read as a list: its pieces are joined again until its
# `$<` and `>` balance, and one that never does is reported. Its last line
# says how many of each it checked, so that a walk that found no libraries
# cannot read as a clean one.

# The libraries defined in `dir` and every folder below it.
function(kestravin_link_wall_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        kestravin_link_wall_targets("${subdir}" more)
        list(APPEND targets ${more})
    endforeach()
    set(libraries)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "_LIBRARY$")
            list(APPEND libraries ${target})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The project's own targets that `item` of a link list names, in `out`; none
# for a file, a flag or an imported target. A generator expression links
# every project library it names, whatever its condition says
# ($<$<BOOL:...>:lib> is how an optional backend would be linked): the wall
# holds in every configuration, so the walk goes on as if it linked them.
function(kestravin_link_wall_targets_of item out)
    set(names "${item}")
    if(item MATCHES "\\$<")
        string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
    endif()
    set(found)
    foreach(name IN LISTS names)
        if(NOT TARGET "${name}")
            continue()
        endif()
        get_target_property(aliased "${name}" ALIASED_TARGET)
        if(aliased)
            set(name "${aliased}")
        endif()
        get_target_property(imported "${name}" IMPORTED)
        if(NOT imported)
            list(APPEND found "${name}")
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kestravin_link_wall_report file)
    set(src "${PROJECT_SOURCE_DIR}/src/app")
    kestravin_link_wall_targets("${src}/platform/linux" backends)
    set(checked)
    foreach(folder IN ITEMS services views models)
        if(IS_DIRECTORY "${src}/${folder}")
            kestravin_link_wall_targets("${src}/${folder}" found)
            list(APPEND checked ${found})
        endif()
    endforeach()
    set(report)
    foreach(library IN LISTS checked)
        # A walk through the graph, breadth first; `via_X` holds the chain of
        # libraries by which `library` reached X.
        set(queue ${library})
        set(seen ${library})
        set(via_${library} ${library})
        while(queue)
            list(POP_FRONT queue current)
            if(current STREQUAL library)
                # What it links, and what it hands on to whoever links it
                # (INTERFACE): a backend handed on reaches every user of it.
                get_target_property(links ${current} LINK_LIBRARIES)
                get_target_property(handed ${current} INTERFACE_LINK_LIBRARIES)
                if(NOT links)
                    set(links)
                endif()
                if(handed)
                    list(APPEND links ${handed})
                endif()
            else()
                get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
            endif()
            if(NOT links)
                continue()
            endif()
            set(pending)
            foreach(piece IN LISTS links)
                if(DEFINED pending)
                    set(item "${pending};${piece}")
                else()
                    set(item "${piece}")
                endif()
                string(REGEX MATCHALL "\\$<" opened "${item}")
                string(REGEX MATCHALL ">" closed "${item}")
                list(LENGTH opened opened)
                list(LENGTH closed closed)
                if(opened GREATER closed)
                    set(pending "${item}")
                    continue()
                endif()
                unset(pending)
                kestravin_link_wall_targets_of("${item}" named)
                foreach(next IN LISTS named)
                    if(next IN_LIST seen)
                        continue()
                    endif()
                    list(APPEND seen ${next})
                    set(via_${next} ${via_${current}} ${next})
                    if(next IN_LIST backends)
                        string(REPLACE ";" " -> " chain "${via_${next}}")
                        string(APPEND report "${library} links the backend ${next}: ${chain}\n")
                    else()
                        list(APPEND queue ${next})
                    endif()
                endforeach()
            endforeach()
            if(DEFINED pending)
                string(APPEND report "${library}: a link item of ${current} never closes its generator expression: "
                    "${pending}\n")
            endif()
        endwhile()
    endforeach()
    list(LENGTH checked checked_count)
    list(LENGTH backends backend_count)
    string(APPEND report
        "link wall: checked ${checked_count} service, view and model libraries against ${backend_count} backends\n")
    file(WRITE "${file}" "${report}")
endfunction()
