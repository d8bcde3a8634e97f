# The JSON readers of sftpConfig.json and of the release log, with their tests.
add_library(qv_readers json_text.cc config_reader.cc release_log.cc release_log_scan.cc)
target_include_directories(qv_readers PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qv_readers PUBLIC qv_sys nlohmann_json::nlohmann_json)

if(BUILD_TESTING)
  qv_add_test(readers_test SOURCES config_reader_test.cc release_log_test.cc release_log_scan_test.cc
              LIBS qv_readers)
endif()
