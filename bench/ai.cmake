# The recalculation: full planning plus the Pareto search with its reruns.
qorv_add_benchmark(ai_bench SOURCES ai_bench.cpp LIBS qorv_shell qorv_ai qorv_planner qorv_domain)
