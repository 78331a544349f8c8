# Optimisation, advisor, review and drafting (drafting.cpp is listed by the client fragment).
target_sources(qorv_ai PRIVATE
  pareto.cpp
  advisor.cpp
  planning_review.cpp)
target_link_libraries(qorv_ai PUBLIC Threads::Threads)
