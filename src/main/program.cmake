# The program itself: main, the setup step, the command table and the
# trusted-caller check over the framework; the executable needs the GTK backend.
add_library(ombel_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fatal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trusted_caller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_shell.cpp)
target_link_libraries(ombel_shell PUBLIC
  ombel_startup ombel_windows ombel_speech ombel_downloads ombel_pulvik ombel_remote ombel_signin
  framework app_context bridge weburl platform Threads::Threads)

if(TARGET framework_gtk)
  add_executable(ombel-timezone ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(ombel-timezone PRIVATE ombel_shell framework_gtk)
  set_target_properties(ombel-timezone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
