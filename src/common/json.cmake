target_sources(qorv_common PRIVATE json_reader.cpp json_writer.cpp)
