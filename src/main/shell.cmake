# The shell's GUI-free core: application state, background jobs and actions.
add_library(qorv_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters.cpp)
target_include_directories(qorv_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qorv_shell
  PUBLIC qorv_data_agent qorv_db qorv_local_access qorv_ai qorv_updater qorv_ui_style qorv_planner qorv_domain
         qorv_common Threads::Threads
  PRIVATE ICU::uc)
