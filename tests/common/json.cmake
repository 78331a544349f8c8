qorv_add_test(common_json_test
  SOURCES json_reader_test.cpp json_writer_test.cpp
  LIBS qorv_common)
