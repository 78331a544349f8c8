# The endpoint record, its URL policy and the default pool.
target_sources(domain_test PRIVATE endpoint_test.cpp)
