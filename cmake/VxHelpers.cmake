# vx_add_test(NAME name SOURCES ... [LIBS ...] [DISPLAY] [TIMEOUT s])
# A test executable run through CTest. Tests without DISPLAY get the offscreen Qt platform so they
# never depend on an X server; DISPLAY tests run under the X server scripts/test provides.
function(vx_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock vx_test_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "VX_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests")
  if(NOT T_DISPLAY)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # vx_test_main ends a program with skipped tests and no failed ones with 77.
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}"
                       SKIP_RETURN_CODE 77)
  if(T_DISPLAY)
    # Windows of tests on one X server would cover each other's screen grabs.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK x_display)
  endif()
endfunction()

# vx_assert_no_widgets(target)
# Fails the configuration when the target reaches Qt Widgets through its link libraries: the data
# model shows no window, so it must build and link without them.
function(vx_assert_no_widgets TARGET)
  set(pending ${TARGET})
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item MATCHES "^Qt6::Widgets$|^Qt::Widgets$")
      message(FATAL_ERROR "${TARGET} must not link Qt Widgets, but reaches ${item}")
    endif()
    get_target_property(libs ${item} LINK_LIBRARIES)
    get_target_property(ilibs ${item} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
      if(lib AND NOT lib MATCHES "-NOTFOUND$")
        list(APPEND pending ${lib})
      endif()
    endforeach()
  endwhile()
endfunction()

# vx_add_journey(NAME name SOURCES ... [PROGRAMS target ...] [PARTS part=filter ...] [TIMEOUT s])
# A journey (tests/support/journey.h): a test program that starts the suite from a copy of
# bin/ on an X display of its own. Labelled `journey`; building it builds the programs it
# starts and the demo study writer. PARTS splits the program's tests into CTest tests of their
# own, name_part running the gtest filter, so long journeys run side by side.
function(vx_add_journey)
  cmake_parse_arguments(J "" "NAME;TIMEOUT" "SOURCES;PROGRAMS;PARTS" ${ARGN})
  add_executable(${J_NAME} ${J_SOURCES})
  target_link_libraries(${J_NAME} PRIVATE vx::journey GTest::gtest vx_test_main)
  set_target_properties(${J_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${J_NAME} vx_make_demo_study ${J_PROGRAMS})
  if(NOT J_TIMEOUT)
    set(J_TIMEOUT 180)
  endif()
  set(tests "")
  if(J_PARTS)
    foreach(part ${J_PARTS})
      string(REGEX REPLACE "=.*$" "" suffix "${part}")
      string(REGEX REPLACE "^[^=]*=" "" filter "${part}")
      add_test(NAME ${J_NAME}_${suffix} COMMAND ${J_NAME} --gtest_filter=${filter})
      list(APPEND tests ${J_NAME}_${suffix})
    endforeach()
  else()
    add_test(NAME ${J_NAME} COMMAND ${J_NAME})
    set(tests ${J_NAME})
  endif()
  # Each journey has an X server of its own, but the software renderer is hungry: two
  # processors each.
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${J_TIMEOUT} LABELS journey PROCESSORS 2
                       ENVIRONMENT "VX_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests"
                       SKIP_RETURN_CODE 77)
endfunction()
