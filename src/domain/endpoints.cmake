# The model endpoint record with its JSON forms, the URL policy and the default pool.
target_sources(qorv_domain PRIVATE endpoint.cpp)
