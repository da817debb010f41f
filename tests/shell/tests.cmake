# Desktop shell tests: start-up order with fake platform pieces, the screen
# stack mirror, the dialog bridge and the QML root loaded offscreen.
add_library(kepto_shell_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/shell_test_main.cpp)
target_link_libraries(kepto_shell_test_main PUBLIC kepto_shell kepto_shellplugin Qt6::Test GTest::gtest GTest::gmock)
target_include_directories(kepto_shell_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

file(GLOB SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(file ${SHELL_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE kepto_shell_test_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS shell ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Material")
endforeach()

# Not a test: renders the screens to PNG files to look at (needs a display).
add_executable(kepto_screens ${CMAKE_CURRENT_LIST_DIR}/screens_tool.cpp)
target_link_libraries(kepto_screens PRIVATE kepto_shell kepto_shellplugin Qt6::Test)
target_include_directories(kepto_screens PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(kepto_screens PRIVATE KEPTO_GALLERY="${CMAKE_CURRENT_LIST_DIR}/Gallery.qml")
