# Helpers shared by every folder.

# cantorelle_test_environment(<variable> [NAME=value...])
# Sets <variable> to the given settings and those every test needs in a
# sanitizer build: the leak suppressions, or ThreadSanitizer's options.
function(cantorelle_test_environment variable)
  set(environment ${ARGN})
  if(CANTORELLE_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  if(CANTORELLE_TSAN)
    # The libraries are not built with ThreadSanitizer: the memory their own
    # calls (malloc, memcpy, ...) touch is not watched, as their locks are
    # not seen either.
    list(APPEND environment "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1:ignore_noninstrumented_modules=1")
  endif()
  set(${variable} "${environment}" PARENT_SCOPE)
endfunction()

# cantorelle_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [TIMEOUT <s>])
# Builds one GoogleTest binary around the common test main (which creates the
# Qt application object on the offscreen platform) and registers it with CTest.
function(cantorelle_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARGET cantorelle_testmain)
    # Compiled once for every test binary.
    add_library(cantorelle_testmain STATIC ${CMAKE_SOURCE_DIR}/tests/test_main.cpp)
    target_link_libraries(cantorelle_testmain PUBLIC GTest::gtest Qt6::Widgets)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} cantorelle_testsupport cantorelle_testmain GTest::gtest
    GTest::gmock Qt6::Widgets)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  cantorelle_test_environment(environment "QT_QPA_PLATFORM=offscreen" "CANTORELLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# cantorelle_add_fuzzer(NAME <name> SOURCES <files...> LIBS <libs...>)
# A libFuzzer target; only built with -DCANTORELLE_FUZZ=ON and clang.
function(cantorelle_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
