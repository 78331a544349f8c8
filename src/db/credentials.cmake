# Credential store over the Secret Service, and the endpoint rows that use it.
target_sources(qorv_db PRIVATE secret_service_store.cpp endpoint_rows.cpp)
target_link_libraries(qorv_db PRIVATE PkgConfig::LIBSECRET)
