target_sources(qorv_common PRIVATE http.cpp process.cpp)
target_link_libraries(qorv_common PUBLIC CURL::libcurl)
