include(GoogleTest)

# ombel_gtest(NAME SOURCES ... LIBS ... [WRAPPER cmd...] [RESOURCE_LOCK name])
# Builds one GoogleTest executable and registers its cases with CTest. A
# WRAPPER (for example tests/with-keyring) runs the whole executable as one
# CTest case inside the services it needs. Cases that share a RESOURCE_LOCK
# (a store entry every case uses) never run at the same time.
function(ombel_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;WRAPPER;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_WRAPPER)
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    # An empty value would vanish from the list and pair the keys wrongly.
    set(properties TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
      list(APPEND properties LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
      list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
