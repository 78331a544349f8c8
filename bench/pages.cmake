# One frame of each page through the headless harness (the tests' harness
# and fixtures, so only with the tests).
if(TARGET qorv_gui AND QORV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  add_executable(pages_bench pages_bench.cpp ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_stops.cpp
    ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_settings.cpp
    ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_wizard.cpp
    ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_results.cpp
    ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_ai.cpp
    ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_master_data.cpp)
  target_include_directories(pages_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/main/gui)
  target_link_libraries(pages_bench PRIVATE qorv_gui qorv_db GTest::gtest benchmark::benchmark)
endif()
