# QML tests (Qt Quick Test): the real QML root over real services on the
# localbase fixture, offscreen.
find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest)
add_executable(kepto_ui_tests ${CMAKE_CURRENT_LIST_DIR}/ui_test_main.cpp)
target_link_libraries(kepto_ui_tests PRIVATE kepto_shell kepto_shellplugin Qt6::QuickTest Qt6::Widgets)
target_include_directories(kepto_ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
set_target_properties(kepto_ui_tests PROPERTIES AUTOMOC ON)
add_test(NAME ui.qml COMMAND kepto_ui_tests -input ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(ui.qml PROPERTIES
  LABELS ui TIMEOUT 300 FIXTURES_REQUIRED localbase
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  ENVIRONMENT_MODIFICATION "LOCALBASE_DIR=set:${CMAKE_BINARY_DIR}/localbase-test")

# The app's QML, linted: any qmllint warning fails (settings in app/.qmllint.ini).
add_test(NAME ui.qmllint COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kepto_shell_qmllint)
set_tests_properties(ui.qmllint PROPERTIES LABELS ui TIMEOUT 300)
