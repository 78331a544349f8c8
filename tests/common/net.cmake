pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
qorv_add_test(net_test
  SOURCES http_test.cpp process_test.cpp
  LIBS qorv_common_http qorv_common PkgConfig::CPP_HTTPLIB)
