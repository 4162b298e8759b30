# Start-up pieces without GUI: start address, title, boot language, script literals.
add_library(ombel_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/start_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/boot_language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/js_literal.cpp)
target_link_libraries(ombel_startup PUBLIC weburl platform framework ombel_build_settings ICU::uc)
