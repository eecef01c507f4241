# Builds the Debian package of the build in BUILD and checks what it holds and depends on.
# Run as: cmake -DBUILD=<build dir> -DOUT=<scratch dir> -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND cpack -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE packed OUTPUT_VARIABLE said ERROR_VARIABLE said)
file(GLOB debs ${OUT}/*.deb)
if(NOT packed EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "cpack failed:\n${said}")
endif()
list(GET debs 0 deb)
execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE contents)
foreach(file IN ITEMS /bin/quorvel /share/applications/io.quorvel.Quorvel.desktop
                      /share/metainfo/io.quorvel.Quorvel.metainfo.xml
                      /share/polkit-1/actions/io.quorvel.Quorvel.policy
                      /share/icons/hicolor/256x256/apps/io.quorvel.Quorvel.png)
    string(FIND "${contents}" "${file}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
    endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
foreach(dependency IN ITEMS libqt6widgets6 libqt6charts6 libssl libcurl libsystemd0 fonts-noto-cjk)
    string(FIND "${depends}" "${dependency}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the package does not depend on ${dependency}: ${depends}")
    endif()
endforeach()
message(STATUS "package ${deb} holds and depends on what it should")
