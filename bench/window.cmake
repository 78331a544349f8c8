# The real window beside a bare one under a virtual display: every stop of
# the screenshot tour signed in (the tour's stops, so only with the tests).
if(TARGET qorv_gui AND QORV_BUILD_TESTS)
  set(window_bench_tour)
  foreach(part stops settings wizard results ai master_data)
    list(APPEND window_bench_tour ${PROJECT_SOURCE_DIR}/tests/main/gui/tour_${part}.cpp)
  endforeach()
  add_executable(window_bench window_bench.cpp ${window_bench_tour})
  target_include_directories(window_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/main/gui)
  target_link_libraries(window_bench PRIVATE qorv_gui qorv_db PkgConfig::QORV_GLFW PkgConfig::QORV_GL
    PkgConfig::QORV_FREETYPE benchmark::benchmark)
endif()

# What a user waits for in the real program, beside a bare window: a child
# process per run driven through the X server (see window_latency.cpp).
if(TARGET qorv_gui)
  if(NOT TARGET PkgConfig::CPP_HTTPLIB)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  find_package(GTest REQUIRED)
  add_executable(window_latency window_latency.cpp)
  # The loopback model of the snapshot scenarios (tests/support).
  target_include_directories(window_latency PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(window_latency PRIVATE qorv_gui qorv_db qorv_planner qorv_domain
    SQLite::SQLite3 PkgConfig::QORV_GLFW PkgConfig::QORV_GL PkgConfig::QORV_FREETYPE PkgConfig::CPP_HTTPLIB GTest::gtest)
endif()
