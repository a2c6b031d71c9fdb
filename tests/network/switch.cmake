# The Ethernet ports and trunk: store, rules and texts on the host; the
# handlers against the simulated chip in a device; every road end to end.
ap_test(network_switch_host_test ${CMAKE_CURRENT_SOURCE_DIR}/switch_host_test.cpp)
target_link_libraries(network_switch_host_test PRIVATE core_lib)

if(TARGET core AND TARGET et)
  ap_device_test(network_switch_device_test ${CMAKE_CURRENT_SOURCE_DIR}/switch_device_test.cpp)
  target_link_libraries(network_switch_device_test PRIVATE core_lib)
  add_dependencies(network_switch_device_test et)
endif()

if(TARGET core AND TARGET webserver AND TARGET sysservice AND TARGET cliserver AND TARGET et)
  add_test(NAME network_switch_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/switch_e2e.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(network_switch_e2e PROPERTIES LABELS device TIMEOUT 600)
endif()
