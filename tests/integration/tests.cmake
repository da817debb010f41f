# The localbase fixture: a fresh instance for the integration and conformance
# suites, on ports of its own so a developer's instance on 54321 keeps running.
# Each build folder gets its own pair of ports, so several checkouts can run
# their suites at the same time.
set(LOCALBASE_TEST_DIR ${CMAKE_BINARY_DIR}/localbase-test)
string(MD5 _build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_build_hash}" 0 3 _build_hash)
# Below the range the system hands out as outgoing connections' local ports
# (32768 and up), where a busy suite's own clients could hold a port first.
math(EXPR LOCALBASE_TEST_PORT "25000 + (0x${_build_hash} % 1000) * 2")
math(EXPR LOCALBASE_TEST_PG_PORT "${LOCALBASE_TEST_PORT} + 1")
set(LOCALBASE_TEST_ENV
  "LOCALBASE_DIR=${LOCALBASE_TEST_DIR}"
  "LOCALBASE_PORT=${LOCALBASE_TEST_PORT}"
  "LOCALBASE_PG_PORT=${LOCALBASE_TEST_PG_PORT}"
  "KEPTO_BUILD_DIR=${CMAKE_BINARY_DIR}")

add_test(NAME localbase_start
  COMMAND bash -c "\"$0\" reset && \"$0\" start" ${PROJECT_SOURCE_DIR}/scripts/localbase)
set_tests_properties(localbase_start PROPERTIES
  FIXTURES_SETUP localbase LABELS localbase TIMEOUT 240 ENVIRONMENT "${LOCALBASE_TEST_ENV}")

# Stopped and removed: run as root its cluster lives outside the build folder
# and would outlive the clone.
add_test(NAME localbase_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/localbase reset)
set_tests_properties(localbase_stop PROPERTIES
  FIXTURES_CLEANUP localbase LABELS localbase TIMEOUT 120 ENVIRONMENT "${LOCALBASE_TEST_ENV}")

# The repository's storage folder, compared with what localbase serves.
if(TARGET test_localbase_storage_route)
  target_compile_definitions(test_localbase_storage_route PRIVATE KEPTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
# The demo seeder, run as its own process.
if(TARGET test_demo_seed)
  target_compile_definitions(test_demo_seed PRIVATE KEPTO_DEMO_SEED="$<TARGET_FILE:kepto_demo_seed>")
  add_dependencies(test_demo_seed kepto_demo_seed)
endif()
# The shared table of canonical addresses, checked against the backend's column.
if(TARGET test_import_store)
  target_compile_definitions(test_import_store PRIVATE KEPTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
