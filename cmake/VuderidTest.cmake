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
# One Qt Test executable a unit, registered with CTest under <name>. GUI tests
# run on the offscreen platform so they need no display.
function(vuderid_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    vuderid_test_environment(env)
    list(PREPEND env "QT_QPA_PLATFORM=offscreen")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
