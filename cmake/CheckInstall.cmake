# Installs the build in BUILD into a temporary prefix and checks that every file lands where a
# Linux desktop looks for it; the menu entry and the AppStream metadata pass their validators
# where those are installed. Run as: cmake -DBUILD=<build dir> -DOUT=<scratch dir> -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}/usr RESULT_VARIABLE installed
                OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
set(expected
    usr/bin/quorvel
    usr/share/applications/io.quorvel.Quorvel.desktop
    usr/share/metainfo/io.quorvel.Quorvel.metainfo.xml
    usr/share/polkit-1/actions/io.quorvel.Quorvel.policy
    usr/share/icons/hicolor/scalable/apps/io.quorvel.Quorvel.svg
)
foreach(size IN ITEMS 16 32 48 128 256)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/io.quorvel.Quorvel.png)
endforeach()
foreach(file IN LISTS expected)
    if(NOT EXISTS ${OUT}/${file})
        message(FATAL_ERROR "missing after install: ${file}")
    endif()
endforeach()
file(READ ${OUT}/usr/share/applications/io.quorvel.Quorvel.desktop desktop)
foreach(line IN ITEMS "Name=Quorvel" "Categories=System;Monitor;" "StartupWMClass=Quorvel"
                      "Icon=io.quorvel.Quorvel" "Name[zh_CN]=以管理员身份运行" "Exec=pkexec ")
    string(FIND "${desktop}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the menu entry lacks \"${line}\"")
    endif()
endforeach()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${OUT}/usr/share/metainfo/io.quorvel.Quorvel.metainfo.xml
                    RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT valid EQUAL 0)
        message(FATAL_ERROR "appstreamcli rejects the metadata:\n${said}")
    endif()
endif()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${OUT}/usr/share/applications/io.quorvel.Quorvel.desktop
                    RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT valid EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate rejects the menu entry:\n${said}")
    endif()
endif()
message(STATUS "installed and valid")
