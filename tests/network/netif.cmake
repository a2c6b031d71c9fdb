# The kernel interface layer and the interface and VLAN objects.
ap_test(network_netif_host_test ${CMAKE_CURRENT_SOURCE_DIR}/netif_host_test.cpp)
target_link_libraries(network_netif_host_test PRIVATE core_lib)

# Every kernel request, checked with iproute2 inside a fresh device.
if(TARGET core)
  ap_device_test(network_netif_device_test ${CMAKE_CURRENT_SOURCE_DIR}/netif_device_test.cpp)
  target_link_libraries(network_netif_device_test PRIVATE core_lib)
endif()

# /proc/net/dev lines and interface names come from outside: any bytes are safe.
foreach(target fuzz_netif_procnetdev fuzz_netif_alias)
  ap_fuzz(${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target}.cpp)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE core_lib)
  endif()
endforeach()
