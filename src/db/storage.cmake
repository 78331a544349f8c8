target_sources(qorv_db PRIVATE
  sqlite.cpp
  schema.cpp
  app_database.cpp
  master_data.cpp
  saved_plans.cpp
  shared_text.cpp
  chat_store.cpp
  provision.cpp
)
target_link_libraries(qorv_db PRIVATE SQLite::SQLite3 Threads::Threads)

add_executable(qorv-provision-db provision_db_main.cpp)
target_link_libraries(qorv-provision-db PRIVATE qorv_db)
