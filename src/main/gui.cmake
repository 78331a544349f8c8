# The windowed workbench: window, fonts, design system, widgets, frame loop
# and sign-in screen over the GUI-free core.
if(NOT QORV_BUILD_GUI OR NOT TARGET qorv_shell)
  return()
endif()

pkg_check_modules(QORV_IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(QORV_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(QORV_GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(QORV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QORV_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

# Every character of the program's own texts is baked into the font atlas:
# a small tool collects them from the sources at build time.
add_executable(qorv_glyph_scan ${CMAKE_CURRENT_LIST_DIR}/gui_glyph_scan.cpp)
file(GLOB_RECURSE QORV_TEXT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
set(QORV_GLYPH_LIST ${CMAKE_CURRENT_BINARY_DIR}/generated/main/text_sources.txt)
set(QORV_GLYPH_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/main/gui_fixed_glyphs.cpp)
string(REPLACE ";" "\n" QORV_TEXT_SOURCE_LINES "${QORV_TEXT_SOURCES}")
file(GENERATE OUTPUT ${QORV_GLYPH_LIST} CONTENT "${QORV_TEXT_SOURCE_LINES}\n")
add_custom_command(
  OUTPUT ${QORV_GLYPH_OUT}
  COMMAND qorv_glyph_scan ${QORV_GLYPH_OUT} ${QORV_GLYPH_LIST}
  DEPENDS qorv_glyph_scan ${QORV_TEXT_SOURCES} ${QORV_GLYPH_LIST}
  COMMENT "Collecting the characters of the program's texts"
  VERBATIM)

add_library(qorv_gui STATIC
  ${PROJECT_SOURCE_DIR}/src/ui_style/imgui_ext.cpp
  ${PROJECT_SOURCE_DIR}/src/ui_style/design_system.cpp
  ${PROJECT_SOURCE_DIR}/src/ui_style/widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_emblem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${QORV_GLYPH_OUT})
target_include_directories(qorv_gui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qorv_gui
  PUBLIC qorv_core qorv_build_info PkgConfig::QORV_IMGUI
  PRIVATE PkgConfig::QORV_GLFW PkgConfig::QORV_GL PkgConfig::QORV_FREETYPE PkgConfig::QORV_FONTCONFIG
          ${CMAKE_DL_LIBS})
target_compile_definitions(qorv_gui INTERFACE QORV_HAS_GUI=1)
