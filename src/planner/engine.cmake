# Request validation, the simplified-VAT gate and the planning engine.
target_sources(qorv_planner PRIVATE
  money.cpp
  validation.cpp
  eligibility.cpp
  candidacy.cpp
  cents.cpp
  allocation.cpp
  main_contractor.cpp
  metrics.cpp
  engine.cpp)
