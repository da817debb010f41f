# Fuzz harnesses in the regular build: each one replays its seed corpus once
# (a smoke run; the long runs are scripts/fuzz, with clang and libFuzzer).
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
function(kepto_fuzz_smoke name)
  add_executable(smoke_${name} ${_fuzz_dir}/fuzz_${name}.cpp ${_fuzz_dir}/replay_main.cpp ${ARGN})
  add_test(NAME fuzz_smoke_${name} COMMAND smoke_${name} ${_fuzz_dir}/corpus/${name})
  set_tests_properties(fuzz_smoke_${name} PROPERTIES LABELS unit TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

kepto_fuzz_smoke(rest_query)
target_link_libraries(smoke_rest_query PRIVATE localbase_core)

kepto_fuzz_smoke(json_body)
target_link_libraries(smoke_json_body PRIVATE supabase_client)

kepto_fuzz_smoke(realtime_message)
target_link_libraries(smoke_realtime_message PRIVATE localbase_core)

foreach(name row_reader og_metadata env_file import_file)
  kepto_fuzz_smoke(${name})
  target_link_libraries(smoke_${name} PRIVATE kepto_core)
endforeach()
