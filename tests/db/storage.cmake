qorv_add_test(db_storage_test
  SOURCES sqlite_test.cpp open_snapshot_test.cpp master_data_test.cpp saved_plans_test.cpp
          chat_store_test.cpp provision_test.cpp shared_text_test.cpp
  LIBS qorv_db SQLite::SQLite3)
target_compile_definitions(db_storage_test PRIVATE
  QORV_PROVISION_DB_EXE="$<TARGET_FILE:qorv-provision-db>")
add_dependencies(db_storage_test qorv-provision-db)
