# vuderid_windows_resources(<target> FILE <name> DESCRIPTION <text> [PROGRAM])
#
# Gives a Windows target of the build its version information, from the
# project's version; PROGRAM adds the program's icon and its manifest. The
# .rc file is made in the build folder and compiled with the target.
set(VUDERID_COPYRIGHT "Copyright © 2026-2027 the Vuderid developers")

function(vuderid_windows_resources target)
    cmake_parse_arguments(ARG "PROGRAM" "FILE;DESCRIPTION" "" ${ARGN})
    set(VUDERID_RC_FILE ${ARG_FILE})
    get_filename_component(VUDERID_RC_INTERNAL ${ARG_FILE} NAME_WE)
    set(VUDERID_RC_DESCRIPTION ${ARG_DESCRIPTION})
    # Unquoted: the parts the version does not have drop out, and are then
    # given as 0.
    set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
        ${PROJECT_VERSION_TWEAK})
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    list(JOIN numbers "," VUDERID_RC_VERSION)
    list(JOIN numbers "." VUDERID_RC_DOTTED)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(VUDERID_RC_FILETYPE VFT_DLL)
    else()
        set(VUDERID_RC_FILETYPE VFT_APP)
    endif()

    set(VUDERID_RC_EXTRA "")
    if(ARG_PROGRAM)
        if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
            set(VUDERID_RC_ARCH amd64)
        else()
            set(VUDERID_RC_ARCH x86)
        endif()
        set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${VUDERID_RC_INTERNAL}.manifest)
        configure_file(${PROJECT_SOURCE_DIR}/res/vuderid.manifest.in ${manifest} @ONLY)
        # The icon Explorer shows, and the one Qt's Windows platform takes
        # for a window that has none (by the name IDI_ICON1). 24 is
        # RT_MANIFEST; the id 1 is the manifest a process is started with.
        string(CONCAT VUDERID_RC_EXTRA
            "IDI_ICON1 ICON \"${PROJECT_SOURCE_DIR}/res/icon/vuderid.ico\"\n"
            "1 24 \"${manifest}\"")
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${VUDERID_RC_INTERNAL}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    if(ARG_PROGRAM)
        # windres reads the icon and the manifest; the .rc names them.
        set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
            "${PROJECT_SOURCE_DIR}/res/icon/vuderid.ico;${manifest}")
    endif()
endfunction()
