# Entity and existing-project records, their JSON texts and the built-in seeds.
target_sources(qorv_domain PRIVATE entity.cpp seeds.cpp)
