# Download slots and the self-update commands.
add_library(ombel_downloads STATIC
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installer_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_commands.cpp)
target_link_libraries(ombel_downloads PUBLIC framework platform weburl nlohmann_json::nlohmann_json Threads::Threads)
