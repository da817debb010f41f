# The official supabase-js client against the fixture's localbase.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME conformance
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(conformance PROPERTIES
    FIXTURES_REQUIRED localbase LABELS conformance TIMEOUT 600
    ENVIRONMENT "LOCALBASE_DIR=${CMAKE_BINARY_DIR}/localbase-test")
endif()
