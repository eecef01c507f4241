# The folders of the program as a stack of levels, lowest first. A folder may include and link
# only folders on a lower level; folders on one level know nothing of each other.
set(QUORVEL_LEVELS
    "platform"
    "toolkit assets"
    "hash settings log"
    "intercept undo journal"
    "watch process cloud"
    "alerts"
    "ui"
    "app"
)

# Libraries that are tested without a window: they link QtCore at most.
set(QUORVEL_WIDGET_FREE
    quorvel_platform quorvel_toolkit_core quorvel_hash quorvel_settings quorvel_log
    quorvel_interceptlist quorvel_undo quorvel_journal quorvel_watch quorvel_filehandler quorvel_process
    quorvel_processwatch quorvel_cloud
)
set(QUORVEL_GUI_LIBRARIES Qt6::Gui Qt6::Widgets Qt6::Charts Qt6::Svg quorvel_assets quorvel_toolkit)

# Sets `out` to the level of `folder`, or -1 when it is none of the program's folders.
function(quorvel_level_of folder out)
    set(level 0)
    foreach(entry IN LISTS QUORVEL_LEVELS)
        string(REPLACE " " ";" members "${entry}")
        if(folder IN_LIST members)
            set(${out} ${level} PARENT_SCOPE)
            return()
        endif()
        math(EXPR level "${level} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()

# Appends to `result` every library `target` links, directly or through others.
function(quorvel_link_closure target result)
    set(seen)
    set(todo ${target})
    while(todo)
        list(POP_FRONT todo current)
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(imported ${current} IMPORTED)
        if(imported)
            get_target_property(libs ${current} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(libs ${current} LINK_LIBRARIES)
        endif()
        foreach(lib IN LISTS libs)
            if(lib AND NOT lib MATCHES "^\\$<" AND NOT lib IN_LIST seen)
                list(APPEND seen ${lib})
                list(APPEND todo ${lib})
            endif()
        endforeach()
    endwhile()
    set(${result} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configuration when a library links a folder that is not below its own, or when a
# library without widgets pulls in Qt's GUI modules.
function(quorvel_check_layers)
    set(problems)
    set(all)
    foreach(entry IN LISTS QUORVEL_LEVELS)
        string(REPLACE " " ";" members "${entry}")
        foreach(folder IN LISTS members)
            get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
            foreach(t IN LISTS targets)
                set(folder_of_${t} ${folder})
                list(APPEND all ${t})
            endforeach()
        endforeach()
    endforeach()
    foreach(t IN LISTS all)
        quorvel_level_of(${folder_of_${t}} own)
        get_target_property(libs ${t} LINK_LIBRARIES)
        foreach(lib IN LISTS libs)
            if(DEFINED folder_of_${lib} AND NOT folder_of_${lib} STREQUAL folder_of_${t})
                quorvel_level_of(${folder_of_${lib}} theirs)
                if(NOT theirs LESS own)
                    list(APPEND problems "${t} (${folder_of_${t}}/) links ${lib} (${folder_of_${lib}}/), which is not below it")
                endif()
            endif()
        endforeach()
    endforeach()
    foreach(t IN LISTS QUORVEL_WIDGET_FREE)
        quorvel_link_closure(${t} closure)
        foreach(gui IN LISTS QUORVEL_GUI_LIBRARIES)
            if(gui IN_LIST closure)
                list(APPEND problems "${t} must link QtCore at most, but links ${gui}")
            endif()
        endforeach()
    endforeach()
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "The folder stack is broken:\n  ${text}")
    endif()
endfunction()
