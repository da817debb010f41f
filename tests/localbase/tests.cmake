# localbase's pure parts, against its library.
add_executable(test_localbase_rest_parser ${CMAKE_CURRENT_LIST_DIR}/test_rest_parser.cpp)
target_link_libraries(test_localbase_rest_parser PRIVATE kepto_test_main localbase_core)
gtest_discover_tests(test_localbase_rest_parser DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# Starting over in a new folder at a used path; ports away from the fixture's.
math(EXPR _new_folder_port "${LOCALBASE_TEST_PORT} + 2000")
math(EXPR _new_folder_pg_port "${_new_folder_port} + 1")
add_test(NAME localbase_new_folder
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/new_folder.sh ${PROJECT_SOURCE_DIR}/scripts/localbase
          ${CMAKE_BINARY_DIR}/localbase-new-folder)
set_tests_properties(localbase_new_folder PROPERTIES LABELS localbase TIMEOUT 240
  ENVIRONMENT "LOCALBASE_PORT=${_new_folder_port};LOCALBASE_PG_PORT=${_new_folder_pg_port};KEPTO_BUILD_DIR=${CMAKE_BINARY_DIR}")

# Faults survived, against an instance of its own that the test restarts
# (PostgreSQL under the server, the server under a subscription) and whose
# account purge runs every second. One ctest test: the instance starts once.
add_executable(test_localbase_faults ${CMAKE_CURRENT_LIST_DIR}/test_localbase_faults.cpp)
target_link_libraries(test_localbase_faults PRIVATE kepto_test_main supabase_client Qt6::Sql)
math(EXPR _faults_port "${LOCALBASE_TEST_PORT} + 2004")
math(EXPR _faults_pg_port "${_faults_port} + 1")
add_test(NAME localbase_faults COMMAND test_localbase_faults)
set_tests_properties(localbase_faults PROPERTIES LABELS localbase TIMEOUT 600 RUN_SERIAL TRUE
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LOCALBASE_SCRIPT=${PROJECT_SOURCE_DIR}/scripts/localbase;LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-faults;LOCALBASE_PORT=${_faults_port};LOCALBASE_PG_PORT=${_faults_pg_port};KEPTO_BUILD_DIR=${CMAKE_BINARY_DIR};LOCALBASE_ARGS=--purge-interval 1")

# Public storage against a folder of its own (links out of a bucket included).
add_executable(test_localbase_public_storage_folder ${CMAKE_CURRENT_LIST_DIR}/test_public_storage_folder.cpp)
target_link_libraries(test_localbase_public_storage_folder PRIVATE kepto_test_main localbase_core)
gtest_discover_tests(test_localbase_public_storage_folder DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)

# The JWT signer and verifier (a unit test found by tests/CMakeLists.txt).
if(TARGET test_localbase_jwt)
  target_link_libraries(test_localbase_jwt PRIVATE localbase_core)
endif()
