# The fingerprint hashed while the entity text is written, against the hash
# of the text itself.
qorv_add_test(planner_perf2_test
  SOURCES perf2_snapshot_hash_test.cpp
  LIBS qorv_planner qorv_domain)
