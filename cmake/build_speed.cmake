# Build time: the tests share one precompiled gtest/gmock. It changes nothing
# in what is built or how the code behaves.
option(AP_PCH "Precompile gtest and gmock once for every test" ON)

# The two headers cost more to compile than most test files themselves.
if(AP_PCH)
  add_library(ap_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(ap_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(ap_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()
function(ap_test_pch target)
  if(AP_PCH)
    target_precompile_headers(${target} REUSE_FROM ap_test_pch)
  endif()
endfunction()
