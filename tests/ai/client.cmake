pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
qorv_add_test(ai_client_test
  SOURCES chat_client_test.cpp contract_extraction_test.cpp contract_baseline_test.cpp contract_review_test.cpp
  LIBS qorv_ai PkgConfig::CPP_HTTPLIB PkgConfig::LIBZIP)
