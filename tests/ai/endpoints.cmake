qorv_add_test(ai_endpoint_test
  SOURCES endpoint_test.cpp
  LIBS qorv_ai)
