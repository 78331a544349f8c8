# Request and plan records with their JSON forms, and the entity-list fingerprint.
target_sources(qorv_planner PRIVATE request.cpp plan.cpp snapshot_version.cpp)
