# Validation, the gate, allocation and the planning entry points.
qorv_add_test(planner_engine_test
  SOURCES validation_test.cpp allocation_test.cpp engine_test.cpp
  LIBS qorv_planner qorv_domain)
