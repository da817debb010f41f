# localbase's library: every source but main.cpp. Included by localbase/ and
# by the fuzz build, which compiles it with its own instrumentation.
file(GLOB _localbase_core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(FILTER _localbase_core_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(localbase_core STATIC ${_localbase_core_sources})
# Header-only pieces shared with the client (JSON bounds) come from lib/.
target_include_directories(localbase_core PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../lib)
target_link_libraries(localbase_core
  PUBLIC Qt6::Core Qt6::Network Qt6::HttpServer Qt6::WebSockets Qt6::Sql nlohmann_json::nlohmann_json
  PRIVATE OpenSSL::Crypto)
