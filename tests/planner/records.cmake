qorv_add_test(planner_records_test
  SOURCES records_test.cpp
  LIBS qorv_planner)
