# The exact decimal type: fixed cases, and properties against GMP rationals.
find_library(QORV_GMP_LIB gmp REQUIRED)
find_library(QORV_GMPXX_LIB gmpxx REQUIRED)
qorv_add_test(planner_decimal_test
  SOURCES decimal_test.cpp decimal_property_test.cpp
  LIBS qorv_planner ${QORV_GMPXX_LIB} ${QORV_GMP_LIB})
