# Helpers shared by every folder of the tree.
#
#   kmx_add_test(NAME name SOURCES ... [LIBS ...] [LABELS unit|integration|gui] [TIMEOUT s])
#       A GoogleTest executable registered with CTest. Runs with the offscreen Qt
#       platform and with sanitizer options that stop on the first error.
#   kmx_add_fuzzer(NAME name SOURCES ... [LIBS ...] [CORPUS dir] [RUNS n])
#       A libFuzzer target (only when KMX_FUZZ is on); a bounded run (RUNS inputs or
#       15 seconds, whichever ends first) is a CTest test labelled "fuzz".
#   kmx_add_bench(NAME name SOURCES ... [LIBS ...])
#       A benchmark program, never run by CTest.

set(KMX_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "QT_QPA_PLATFORM=offscreen"
    "QT_LOGGING_RULES=qt.qpa.*=false")

function(kmx_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT KMX_TESTS)
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${KMX_SANITIZER_ENV};KMX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KMX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

function(kmx_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
    if(NOT KMX_FUZZ)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    if(NOT F_RUNS)
        set(F_RUNS 20000)
    endif()
    set(args -runs=${F_RUNS} -max_total_time=15 -max_len=8192 -seed=1)
    if(F_CORPUS)
        # Seeds are read, never written: new inputs go to a scratch folder.
        set(scratch ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus)
        file(MAKE_DIRECTORY ${scratch})
        list(APPEND args ${scratch} ${F_CORPUS})
    endif()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300
        ENVIRONMENT "${KMX_SANITIZER_ENV}")
endfunction()

function(kmx_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT KMX_BENCH)
        return()
    endif()
    add_executable(${B_NAME} ${B_SOURCES})
    # kmx_common for --version, said as every program of the system says it.
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} kmx_common)
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
