qorv_add_test(shell_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jobs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_pump_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sandbox_actions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_and_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csv_export_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/real_database_test.cpp
  LIBS qorv_shell SQLite::SQLite3)
