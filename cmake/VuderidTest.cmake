# vuderid_test_environment(<var>)
#
# The environment every test program of this build runs in, tests and fuzz
# corpus replays alike: no world client the user may have running is reached
# (tests that need one start their own on a socket of their own), and in the
# sanitizer build the sanitizers' options.
function(vuderid_test_environment var)
    set(env "VELMARCH_SOCKET=${CMAKE_BINARY_DIR}/no-client.sock")
    if(VUDERID_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_container_overflow=0:detect_leaks=1"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set(${var} "${env}" PARENT_SCOPE)
endfunction()

# vuderid_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>])
#
# One Qt Test executable a unit, registered with CTest under <name> with a
# time limit of TIMEOUT seconds (120 by default). A GUI test shows windows:
# it runs on Qt's offscreen platform, so it needs no display, and its time
# limit is 240 seconds unless given, for a window test is slower to start and
# waits on real timers and processes.
function(vuderid_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    vuderid_test_environment(env)
    if(ARG_GUI)
        list(PREPEND env "QT_QPA_PLATFORM=offscreen")
        set(default_timeout 240)
    else()
        set(default_timeout 120)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${default_timeout})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
