# Includes point down the layers of app/ (the layers are listed in the script).
add_test(NAME structure.layers
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_layers.py ${PROJECT_SOURCE_DIR}/app)
set_tests_properties(structure.layers PROPERTIES LABELS unit TIMEOUT 30)
