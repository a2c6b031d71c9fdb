# The interface operations and the interface CLI: the CLI's readers on the
# host; operations, composites, event 46, shows and handlers in a device; the
# console, the kernel, the chip and a LAN host end to end.
ap_test(network_netif_cli_host_test ${CMAKE_CURRENT_SOURCE_DIR}/netif_cli_host_test.cpp)
target_link_libraries(network_netif_cli_host_test PRIVATE core_lib)

if(TARGET core AND TARGET et)
  foreach(name network_netif_ops_device_test network_netif_cli_device_test)
    string(REPLACE "network_" "" src ${name})
    ap_device_test(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${src}.cpp)
    target_link_libraries(${name} PRIVATE core_lib)
    add_dependencies(${name} et)
  endforeach()
endif()

if(TARGET core AND TARGET cliserver AND TARGET et)
  add_test(NAME network_netif_cli_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netif_cli_e2e.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(network_netif_cli_e2e PROPERTIES LABELS device TIMEOUT 600)
endif()

# VLAN lists, addresses and masks come from any CLI user or replayed file.
ap_fuzz(fuzz_netif_cli ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_netif_cli.cpp)
if(TARGET fuzz_netif_cli)
  target_link_libraries(fuzz_netif_cli PRIVATE core_lib)
endif()
