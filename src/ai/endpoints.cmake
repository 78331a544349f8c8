target_sources(qorv_ai PRIVATE endpoint.cpp)
