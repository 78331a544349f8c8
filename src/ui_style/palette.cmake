target_sources(qorv_ui_style PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_heights.cpp)
