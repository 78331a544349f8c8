# The exact decimal type of the engine's money arithmetic.
target_sources(qorv_planner PRIVATE decimal.cpp)
