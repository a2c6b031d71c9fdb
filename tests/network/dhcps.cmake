# The DHCP server: its rules and texts on the host (the file, the pool, the
# reservation edits, the saved lines and the lease file the server program reads).
ap_test(network_dhcps_host_test ${CMAKE_CURRENT_SOURCE_DIR}/dhcps_host_test.cpp)
target_link_libraries(network_dhcps_host_test PRIVATE core_lib ap_udhcpd_lease)

if(TARGET core AND TARGET webserver AND TARGET cliserver AND TARGET udhcpd AND TARGET mkflash)
  add_test(NAME network_dhcps_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dhcps_e2e.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(network_dhcps_e2e PROPERTIES LABELS device TIMEOUT 900)
endif()

# The reservation JSON, the batch's index text, saved lines, lease files and segments, the server's file.
foreach(target fuzz_dhcps_texts fuzz_dhcps_segment fuzz_dhcps_file)
  ap_fuzz(${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target}.cpp)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE core_lib ap_udhcpd_lease)
  endif()
endforeach()
