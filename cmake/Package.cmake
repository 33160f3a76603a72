# The Windows zip, as the user unpacks it: `cmake --install` lays out the
# folder, `cpack` (ZIP) packs it into dist/vuderid-windows-<arch>.zip, with
# the folder vuderid-windows-<arch>/ at its top. Included by the top-level
# CMakeLists of a Windows build.
#
#   vuderid-windows-<arch>/
#       vuderid.exe, the DLLs of Qt and of the compiler's runtime it loads,
#       platforms/ and styles/ (Qt's plugins), "Read me.html" and
#       "Try with the stand-in.cmd"
#       stand-in/   the stand-in library and client, with the DLLs the client
#                   needs, so that it starts from its own folder too; the
#                   program never looks here for its library
#
# No .txt file goes into the top folder: the program lists the .txt files of
# its folder as speeches.

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(VUDERID_PACKAGE_ARCH x86_64)
    set(bits 64-bit)
else()
    set(VUDERID_PACKAGE_ARCH x86)
    set(bits 32-bit)
endif()
set(VUDERID_PACKAGE_NAME vuderid-windows-${VUDERID_PACKAGE_ARCH})
set(VUDERID_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/dist)
set(VUDERID_PACKAGE_ZIP ${VUDERID_PACKAGE_DIR}/${VUDERID_PACKAGE_NAME}.zip)

# The DLLs the programs import, and theirs in turn, are those found in the
# folders of Qt and of the compiler; any other is the system's and stays out.
# CMake reads the imports of a PE file in lower case and looks the names up
# as such, which on this (case-sensitive) file system only a folder of
# lower-case names pointing at the real files answers; each DLL is then
# installed under its own name.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${VUDERID_MINGW_TRIPLE}-objdump)
set(dll_names ${CMAKE_BINARY_DIR}/package/dll-names)
file(REMOVE_RECURSE ${dll_names})
file(MAKE_DIRECTORY ${dll_names})
foreach(folder ${VUDERID_QT_DLL_DIR} ${VUDERID_GCC_DLL_DIR} ${VUDERID_MINGW_DLL_DIR})
    file(GLOB dlls ${folder}/*.dll)
    foreach(dll ${dlls})
        get_filename_component(name ${dll} NAME)
        string(TOLOWER ${name} name)
        if(NOT EXISTS ${dll_names}/${name})
            file(CREATE_LINK ${dll} ${dll_names}/${name} SYMBOLIC)
        endif()
    endforeach()
endforeach()

# vuderid_install_dlls(<destination> <binary>...): installs into <destination>
# the DLLs the binaries (as built or installed from Qt) need.
function(vuderid_install_dlls destination)
    list(JOIN ARGN "\" \"" binaries)
    install(CODE "
        file(GET_RUNTIME_DEPENDENCIES
            LIBRARIES \"${binaries}\"
            DIRECTORIES \"${dll_names}\"
            RESOLVED_DEPENDENCIES_VAR found
            UNRESOLVED_DEPENDENCIES_VAR system)
        foreach(dll \${found})
            file(REAL_PATH \"\${dll}\" dll)
            file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
                TYPE SHARED_LIBRARY FILES \"\${dll}\")
        endforeach()")
endfunction()

install(TARGETS vuderid RUNTIME DESTINATION .)
# Qt loads these from the folders beside the program.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)
vuderid_install_dlls(. $<TARGET_FILE:vuderid> $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
    $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)

# The stand-in library links its runtime in and needs none; the client gets
# its own copies, so that a double-click on it works.
install(TARGETS velmarchdapi velmarch-client
    RUNTIME DESTINATION stand-in
    ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
vuderid_install_dlls(stand-in $<TARGET_FILE:velmarch-client> $<TARGET_FILE:velmarchdapi>)

# The user's notes, and the .cmd with the line ends cmd.exe expects.
set(notes ${CMAKE_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/scripts/windows-readme.html "${notes}/Read me.html"
    @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/scripts/windows-try-standin.cmd
    "${notes}/Try with the stand-in.cmd" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${notes}/Read me.html" "${notes}/Try with the stand-in.cmd" DESTINATION .)

# `cmake --install --strip` (as cpack runs it) strips our programs; the DLLs
# taken from Qt and the compiler are stripped of what they do not need too.
# (This rule comes last: it takes the files installed before it.)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(binaries \${CMAKE_INSTALL_MANIFEST_FILES})
        list(FILTER binaries INCLUDE REGEX \"[.](dll|exe)$\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${binaries}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vuderid)
set(CPACK_PACKAGE_VENDOR Vuderid)
set(CPACK_PACKAGE_FILE_NAME ${VUDERID_PACKAGE_NAME})
# CPack works in the build folder; the zip alone goes to dist/.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageToDist.cmake)
set(CPACK_VUDERID_DIST ${VUDERID_PACKAGE_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
