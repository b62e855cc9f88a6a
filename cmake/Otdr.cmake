# Helpers shared by every folder of the build.

# Adds every child folder of DIR that has a CMakeLists.txt, in name order.
function(otdr_add_subdirectories dir)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
            add_subdirectory(${dir}/${child})
        endif()
    endforeach()
endfunction()

# otdr_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [ENV k=v ...])
# One GoogleTest executable; each test case becomes its own CTest test, so that
# ctest -j runs them side by side. Every case runs with its own OTDR_INSTANCE and
# OTDR_ROOT unless the test sets them itself (see tests/support).
function(otdr_gtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock otdr_test_support ${T_LIBS})
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    # gtest_discover_tests passes only the first entry of a list-valued
    # ENVIRONMENT on, so the test's environment is compiled into it instead:
    # the test main sets each entry that is not already set.
    set(env "OTDR_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "OTDR_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
    set(env_source "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp")
    set(entries "")
    foreach(entry IN LISTS env)
        string(REPLACE "\\" "\\\\" entry "${entry}")
        string(REPLACE "\"" "\\\"" entry "${entry}")
        string(APPEND entries "    \"${entry}\",\n")
    endforeach()
    file(GENERATE OUTPUT ${env_source} CONTENT
"// Generated: the environment of this test program.
extern \"C\" const char* const* OtdrTestEnvironment()
{
    static const char* const entries[] = {
${entries}    nullptr,
    };
    return entries;
}
")
    target_sources(${name} PRIVATE ${env_source})
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 120
        PROPERTIES ${props})
endfunction()

# otdr_benchmark(<name> SOURCES ... [LIBS ...])
function(otdr_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main ${B_LIBS})
endfunction()
