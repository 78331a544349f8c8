qorv_add_test(domain_test
  SOURCES entity_test.cpp
  LIBS qorv_domain)
