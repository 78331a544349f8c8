target_sources(qorv_data_agent PRIVATE
  archive_meta.cpp
  payload_scan.cpp
  agent.cpp)
target_link_libraries(qorv_data_agent PUBLIC qorv_ai qorv_db qorv_planner qorv_domain qorv_common PRIVATE ICU::uc)
