# Speech commands: the speech-dispatcher client driven through child processes.
# ICU supplies the Unicode White_Space property for the blank-text test.
add_library(ombel_speech STATIC ${CMAKE_CURRENT_LIST_DIR}/speech.cpp)
target_link_libraries(ombel_speech
  PUBLIC platform nlohmann_json::nlohmann_json
  PRIVATE ICU::uc)
