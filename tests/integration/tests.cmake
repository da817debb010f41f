# The localbase fixture: a fresh instance for the integration and conformance
# suites, on ports of its own so a developer's instance on 54321 keeps running.
set(LOCALBASE_TEST_DIR ${CMAKE_BINARY_DIR}/localbase-test)
set(LOCALBASE_TEST_ENV
  "LOCALBASE_DIR=${LOCALBASE_TEST_DIR}"
  "LOCALBASE_PORT=54391"
  "LOCALBASE_PG_PORT=54392"
  "KEPTO_BUILD_DIR=${CMAKE_BINARY_DIR}")

add_test(NAME localbase_start
  COMMAND bash -c "\"$0\" reset && \"$0\" start" ${PROJECT_SOURCE_DIR}/scripts/localbase)
set_tests_properties(localbase_start PROPERTIES
  FIXTURES_SETUP localbase LABELS localbase TIMEOUT 240 ENVIRONMENT "${LOCALBASE_TEST_ENV}")

add_test(NAME localbase_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/localbase stop)
set_tests_properties(localbase_stop PROPERTIES
  FIXTURES_CLEANUP localbase LABELS localbase TIMEOUT 120 ENVIRONMENT "${LOCALBASE_TEST_ENV}")

# localbase pieces tested on their own, compiled into the test.
if(TARGET test_localbase_jwt)
  target_sources(test_localbase_jwt PRIVATE ${PROJECT_SOURCE_DIR}/localbase/jwt.cpp)
  target_include_directories(test_localbase_jwt PRIVATE ${PROJECT_SOURCE_DIR}/localbase)
endif()
