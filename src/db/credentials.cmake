# Credential store over the Secret Service, and the endpoint rows that use it.
target_sources(qorv_db PRIVATE secret_service_store.cpp endpoint_rows.cpp)
target_link_libraries(qorv_db PUBLIC qorv_credentials PRIVATE PkgConfig::LIBSECRET)

# The credential-store interface (credential_store.h) alone, for a module that
# keeps a secret without the database, SQLite or libsecret: the updater.
add_library(qorv_credentials INTERFACE)
target_include_directories(qorv_credentials INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qorv_credentials INTERFACE qorv_common)
