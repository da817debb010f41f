# Screen controller tests: controllers of app/features over real services on
# the localbase fixture (label "screens"), offscreen. One value per property:
# gtest_discover_tests splits lists.
file(GLOB SCREEN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(file ${SCREEN_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE kepto_shell_test_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS screens FIXTURES_REQUIRED localbase
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "LOCALBASE_DIR=set:${CMAKE_BINARY_DIR}/localbase-test")
endforeach()
