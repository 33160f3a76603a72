# Settings of the Windows (MinGW) cross build, included by the top-level
# CMakeLists when the target is Windows.
#
# Programs link the MinGW runtime and Qt dynamically; both are found at run
# time through WINEPATH (tests) or beside vuderid.exe (the zip).

# Our DLLs are loaded by their plain names ("velmarchdapi"), as on the user's
# system, not with MinGW's "lib" prefix.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# vuderid_native_path(<var> <path>): the path as a Windows program under Wine
# sees it (drive Z: is the Unix root), for paths compiled into tests.
function(vuderid_native_path var path)
    set(${var} "Z:${path}" PARENT_SCOPE)
endfunction()

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(VUDERID_MINGW_TRIPLE x86_64-w64-mingw32)
    set(VUDERID_WINE /usr/lib/wine/wine64)
else()
    set(VUDERID_MINGW_TRIPLE i686-w64-mingw32)
    set(VUDERID_WINE /usr/lib/wine/wine)
endif()

# vuderid_plain_exports(<target>): a DLL whose stdcall functions are found by
# their plain names ("InitDDE"), as the world client's library exports them
# and as a .def file would. A 32-bit MinGW DLL decorates them ("InitDDE@16")
# unless told not to; 64-bit Windows has no decoration.
function(vuderid_plain_exports target)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
endfunction()

# The folders of the runtime DLLs the programs need: Qt's, and the compiler's.
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(VUDERID_GCC_DLL_DIR "${stdcxx_dll}" DIRECTORY)
set(VUDERID_MINGW_DLL_DIR /usr/${VUDERID_MINGW_TRIPLE}/lib)
set(VUDERID_QT_DLL_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
set(VUDERID_QT_PLUGIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})

if(CMAKE_CROSSCOMPILING)
    # CTest runs every test through cmake/wine-run (see there).
    set(winepath "")
    foreach(dir ${VUDERID_QT_DLL_DIR} ${VUDERID_GCC_DLL_DIR} ${VUDERID_MINGW_DLL_DIR})
        vuderid_native_path(native ${dir})
        string(REPLACE "/" "\\" native "${native}")
        list(APPEND winepath "${native}")
    endforeach()
    # A CMake list is already ";"-separated, as WINEPATH wants.
    set(VUDERID_WINEPATH "${winepath}")
    set(VUDERID_WINEPREFIX_DEFAULT ${CMAKE_BINARY_DIR}/wineprefix)
    # The prefix every prefix of the tests is copied from; scripts/windows
    # gives both builds the same one.
    set(VUDERID_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wineprefix-template
        CACHE PATH "The Wine prefix the tests' prefixes are copied from")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
