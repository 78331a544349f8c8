qorv_add_test(db_credentials_test
  SOURCES endpoint_rows_test.cpp
  LIBS qorv_db SQLite::SQLite3)

# The real Secret Service store; run inside a session bus with an unlocked
# keyring (see tools/dev.sh). Skips when there is no session bus.
add_executable(db_keyring_test secret_service_store_test.cpp)
target_link_libraries(db_keyring_test PRIVATE qorv_db PkgConfig::LIBSECRET qorv_test_support)
gtest_discover_tests(db_keyring_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS keyring TIMEOUT 300)
