# CLI commands of the VLANs, their ports and links, and the VLAN interfaces
# (bridges br<vid> with their addresses). "vlan-list" is a list of VLAN ids
# such as 1-3,5 (at most 16 VLANs); ports, links and interface settings act on
# its first VLAN. None of these is saved.

mode vlan config config-vlan
mode vlanif config config-vlanif
help vlan             VLANs and their ports
nohelp vlan           Delete VLANs
help vlan-list        VLAN ids 0-4094, e.g. 1-3,5 (at most 16 VLANs)
help port             Put the port's VLAN sub-interface into the VLAN
nohelp port           Take the port's VLAN sub-interface out of the VLAN
help link             Bridge an interface into the VLAN
nohelp link           Take a bridged interface out of the VLAN
help fastEthernet     Fast Ethernet port
help PORT             Port number, e.g. 1/0/1
help ip               IPv4 settings
help address          An IPv4 address of the VLAN interface
nohelp address        Remove an IPv4 address of the VLAN interface
help ip-address       IPv4 address, e.g. 192.168.10.1
help mask             Mask: a prefix length (24) or dotted (255.255.255.0)
help mtu              Largest packet of the VLAN interface
help shutdown         Take the VLAN interface down
nohelp shutdown       Bring the VLAN interface up
nohelp mtu            Largest packet back to 1500
help size             Bytes, 45-1500
help dhcp-client      Take the address from a DHCP server
nohelp dhcp-client    Stop the DHCP client
help all              Every interface with its device name

cmd config vlan <vlan-list:str> -> 2 imi_cli_netif_vlan => vlan
cmd config no vlan <vlan-list:str> -> 2 imi_cli_netif_novlan
cmd vlan port gigabitEthernet <PORT:str> -> 2 imi_cli_netif_vlan_port_gigabitEthernet
cmd vlan no port gigabitEthernet <PORT:str> -> 2 imi_cli_netif_vlan_no_port_gigabitEthernet
cmd vlan port fastEthernet <PORT:str> -> 2 imi_cli_netif_vlan_port_fastEthernet
cmd vlan no port fastEthernet <PORT:str> -> 2 imi_cli_netif_vlan_no_port_fastEthernet
cmd vlan link gigabitEthernet <PORT:str> -> 2 imi_cli_netif_vlan_link_gigabitEthernet
cmd vlan no link gigabitEthernet <PORT:str> -> 2 imi_cli_netif_vlan_no_link_gigabitEthernet
cmd vlan link fastEthernet <PORT:str> -> 2 imi_cli_netif_vlan_link_fastEthernet
cmd vlan no link fastEthernet <PORT:str> -> 2 imi_cli_netif_vlan_no_link_fastEthernet

cmd config interface vlan <vlan-list:str> -> 2 imi_cli_netif_vlanif => vlanif
cmd config no interface vlan <vlan-list:str> -> 2 imi_cli_netif_novlanif
cmd vlanif ip address <ip-address:str> <mask:str> -> 2 imi_cli_netif_vlanif_ip
cmd vlanif no ip address <ip-address:str> <mask:str> -> 2 imi_cli_netif_vlanif_noip
cmd vlanif mtu <size:uint:0..4294967295> -> 2 imi_cli_netif_vlanif_mtu
cmd vlanif no mtu -> 2 imi_cli_netif_vlanif_nomtu
cmd vlanif shutdown -> 2 imi_cli_netif_vlanif_shutdown
cmd vlanif no shutdown -> 2 imi_cli_netif_vlanif_noshutdown
cmd vlanif ip dhcp-client -> 2 imi_cli_netif_vlanif_dhcpc
cmd vlanif no ip dhcp-client -> 2 imi_cli_netif_vlanif_nodhcpc

cmd exec,enable,config show vlan -> 2 imi_cli_netif_vlan_display
cmd exec,enable,config show vlan <vlan-list:str> -> 2 imi_cli_netif_vlan_display
cmd exec,enable,config show interface vlan -> 2 imi_cli_netif_vlanif_display
cmd exec,enable,config show interface vlan <vlan-list:str> -> 2 imi_cli_netif_vlanif_display
cmd exec,enable,config show interface all -> 2 imi_cli_netif_show_all
