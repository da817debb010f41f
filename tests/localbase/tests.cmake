# localbase's pure parts, compiled straight from its sources.
add_executable(test_localbase_rest_parser
  ${CMAKE_CURRENT_LIST_DIR}/test_rest_parser.cpp
  ${PROJECT_SOURCE_DIR}/localbase/rest_parser.cpp)
target_include_directories(test_localbase_rest_parser PRIVATE ${PROJECT_SOURCE_DIR}/localbase)
target_link_libraries(test_localbase_rest_parser PRIVATE kepto_test_main Qt6::Core)
gtest_discover_tests(test_localbase_rest_parser DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
