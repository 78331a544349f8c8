target_sources(qorv_common PRIVATE process.cpp)

# The HTTP seam links libcurl, so it is a library of its own: only the modules
# that call out (the model client, the updater) bring libcurl into a program.
add_library(qorv_common_http STATIC http.cpp)
target_include_directories(qorv_common_http PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qorv_common_http PUBLIC qorv_common PRIVATE CURL::libcurl OpenSSL::Crypto)
