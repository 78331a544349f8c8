target_sources(qorv_ai PRIVATE
  chat_client.cpp
  contract_extraction.cpp
  file_picker.cpp
  drafting.cpp
  contract_baseline.cpp
  contract_review.cpp)
# The model client's header names the HTTP seam.
target_link_libraries(qorv_ai PUBLIC qorv_common_http)
