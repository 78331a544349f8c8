# The entity and project records; the fast entity-text writer against the
# value tree's dump; the stored texts of edge records, byte for byte.
qorv_add_test(domain_test
  SOURCES entity_test.cpp entity_text_writer_test.cpp entity_golden_test.cpp
  LIBS qorv_domain)
