# Frames of the data-agent page over long conversation lists and long
# conversations (the tests' harness and fixtures, so only with the tests).
if(TARGET qorv_gui AND QORV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  add_executable(agent_page_bench agent_page_bench.cpp)
  target_include_directories(agent_page_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(agent_page_bench PRIVATE qorv_gui qorv_db GTest::gtest benchmark::benchmark)
endif()
