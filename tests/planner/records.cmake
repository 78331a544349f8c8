qorv_add_test(planner_records_test
  SOURCES records_test.cpp record_golden_test.cpp
  LIBS qorv_planner)
