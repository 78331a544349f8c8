target_sources(qorv_ai PRIVATE
  chat_client.cpp
  contract_extraction.cpp
  file_picker.cpp
  drafting.cpp
  contract_baseline.cpp
  contract_review.cpp)
target_link_libraries(qorv_ai PRIVATE qorv_common_http)
