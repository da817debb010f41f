# Platform layer tests: they need a display (Xvfb, started by scripts/test)
# and a session bus; what is missing is skipped, not failed.
add_library(kepto_gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/gui_test_main.cpp)
target_link_libraries(kepto_gui_test_main PUBLIC Qt6::Widgets GTest::gtest GTest::gmock)
target_include_directories(kepto_gui_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

file(GLOB PLATFORM_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(file ${PLATFORM_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE kepto_gui_test_main kepto_platform Qt6::Test)
  # One display and one keyboard: tests that grab keys and press them must not overlap.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS platform RESOURCE_LOCK x11_keyboard)
endforeach()

# The same hotkey and window tests on a platform without an X11 connection.
add_test(NAME platform_offscreen.SystemHotkeysAndWindow
  COMMAND test_platform --gtest_filter=SystemHotkeys.*:WindowControl.*)
set_tests_properties(platform_offscreen.SystemHotkeysAndWindow PROPERTIES
  LABELS platform ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The stand-in desktop portal the portal shortcut tests bind against.
add_executable(kepto_fake_portal ${CMAKE_CURRENT_LIST_DIR}/fake_portal.cpp)
target_link_libraries(kepto_fake_portal PRIVATE kepto_platform)
add_dependencies(test_portal_shortcuts kepto_fake_portal)
target_compile_definitions(test_portal_shortcuts PRIVATE
  KEPTO_FAKE_PORTAL="$<TARGET_FILE:kepto_fake_portal>" KEPTO_DBUS_DAEMON="dbus-daemon")
