# Optimisation, advisor, review and drafting.
if(NOT TARGET PkgConfig::CPP_HTTPLIB)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
qorv_add_test(ai_services_test
  SOURCES pareto_test.cpp advisor_review_test.cpp drafting_test.cpp
  LIBS qorv_ai PkgConfig::CPP_HTTPLIB)
