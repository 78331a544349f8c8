# The engine's one-step and shared paths against the straightforward ones:
# number texts, runs sharing their set-up over generated requests, every
# entry point with entity figures at and beyond the edges of the ranges, the
# comparison rows a full planning call shares with its main run, and the
# snapshot fingerprint hashed while the entity text is written.
qorv_add_test(planner_paths_test
  SOURCES fixed_text_test.cpp shared_runs_test.cpp edge_values_test.cpp comparison_rows_test.cpp
          snapshot_fingerprint_test.cpp straightforward_engine.cpp
  LIBS qorv_planner qorv_domain)
