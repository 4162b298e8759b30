# Offline page and the window commands.
add_library(ombel_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/offline_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_commands.cpp)
target_link_libraries(ombel_windows PUBLIC framework ombel_startup bridge weburl platform)
