# The management address, the DHCP client of the VLAN bridges and the
# management VLAN: rules and parsers on the host, every road end to end in a
# device with busybox's DHCP server on the LAN side.
ap_test(network_lan_host_test ${CMAKE_CURRENT_SOURCE_DIR}/lan_host_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/dhcpc_host_test.cpp)
target_link_libraries(network_lan_host_test PRIVATE core_lib)

if(TARGET core AND TARGET webserver AND TARGET sysservice AND TARGET cliserver AND TARGET udhcpc AND TARGET dhcpcdump)
  add_test(NAME network_lan_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lan_e2e.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(network_lan_e2e PROPERTIES LABELS device TIMEOUT 900)
endif()

# Lease messages, controller texts and raw web records come from outside.
foreach(target fuzz_dhcpc_msg fuzz_lan_json fuzz_lan_record)
  ap_fuzz(${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target}.cpp)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE core_lib)
  endif()
endforeach()
