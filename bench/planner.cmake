# The planning engine: full planning on the seed entities.
qorv_add_benchmark(planner_bench SOURCES planner_bench.cpp LIBS qorv_shell qorv_planner qorv_domain)
