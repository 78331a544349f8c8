# The engine's one-step and shared paths against the straightforward ones:
# number texts, runs sharing their set-up over generated requests, and every
# entry point with entity figures at and beyond the edges of the ranges.
qorv_add_test(planner_paths_test
  SOURCES fixed_text_test.cpp shared_runs_test.cpp edge_values_test.cpp straightforward_engine.cpp
  LIBS qorv_planner qorv_domain)
