if(TARGET qorv_gui)
  qorv_add_test(gui_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/gui_widgets_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/gui_frame_test.cpp
    LIBS qorv_gui qorv_shell)

  # The real program under a virtual X server: account creation through the
  # sign-in screen, the signed-in shell and a screenshot in both palettes.
  find_program(QORV_XVFB_RUN xvfb-run)
  find_program(QORV_XDOTOOL xdotool)
  if(QORV_XVFB_RUN AND QORV_XDOTOOL AND TARGET qorv-provision-db)
    add_test(NAME gui.xvfb_smoke
      COMMAND ${QORV_XVFB_RUN} -a -s "-screen 0 1360x840x24"
              bash ${CMAKE_CURRENT_LIST_DIR}/gui_smoke.sh
              $<TARGET_FILE:qorv-desk-tax-planner> $<TARGET_FILE:qorv-provision-db>
              ${CMAKE_BINARY_DIR}/gui-screenshots)
    set_tests_properties(gui.xvfb_smoke PROPERTIES LABELS xvfb TIMEOUT 180)
  endif()
endif()
