# The fast entity-text writer against the value-tree dump, and the shared
# comparison row of a full planning call.
qorv_add_test(planner_perf_test
  SOURCES perf_entity_text_test.cpp perf_comparison_test.cpp
  LIBS qorv_planner qorv_domain)
