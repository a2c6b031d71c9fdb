# The DHCP server: its rules and texts on the host (the file, the pool, the
# reservation edits, the saved lines and the lease file the server program reads).
ap_test(network_dhcps_host_test ${CMAKE_CURRENT_SOURCE_DIR}/dhcps_host_test.cpp)
target_link_libraries(network_dhcps_host_test PRIVATE core_lib ap_udhcpd_lease)
