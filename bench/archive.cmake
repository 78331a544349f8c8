# Sign-in over a large archive against its floor (integrity check + plain read).
qorv_add_benchmark(archive_bench SOURCES archive_bench.cpp LIBS qorv_shell qorv_db qorv_planner qorv_domain SQLite::SQLite3)
target_include_directories(archive_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
