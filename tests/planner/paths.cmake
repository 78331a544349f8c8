# The engine's one-step and shared paths against the straightforward ones:
# number texts, and runs sharing their set-up over generated requests.
qorv_add_test(planner_paths_test
  SOURCES fixed_text_test.cpp shared_runs_test.cpp
  LIBS qorv_planner qorv_domain)
