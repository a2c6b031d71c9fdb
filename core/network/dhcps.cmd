# CLI commands of the DHCP server (operator edition). These are the lines the
# running configuration saves: the reservations first, then the settings, the
# "enable" line last (it restarts the server).

help addr-reserve      Reserve an address of the DHCP server for a MAC address
help mac               Client MAC address
help desc              Description, at most 31 characters
help dhcp-server       DHCP server settings
help ip_start          First address of the pool
help ip_end            Last address of the pool
help ip_mask           Subnet mask handed out
help lease             Lease time in minutes, 1-2880
help domain            Domain name handed out
help dns_fst           First DNS server
help dns_sec           Second DNS server

cmd config addr-reserve mac <mac:str> ip <ip:str> enable <enable:int:0..1> -> 2 imi_CliDhcpsAddrReserveAdd
cmd config addr-reserve mac <mac:str> ip <ip:str> desc <desc:str> enable <enable:int:0..1> -> 2 imi_CliDhcpsAddrReserveAdd
cmd config dhcp-server ip_start <ip_start:str> -> 2 imi_CliDhcpsCfgIpStartSet
cmd config dhcp-server ip_end <ip_end:str> -> 2 imi_CliDhcpsCfgIpEndSet
cmd config dhcp-server ip_mask <ip_mask:str> -> 2 imi_CliDhcpsCfgIpMaskSet
cmd config dhcp-server lease <lease:int:0..2880> -> 2 imi_CliDhcpsCfgLeaseSet
cmd config dhcp-server domain <domain:str> -> 2 imi_CliDhcpsCfgDomainSet
cmd config dhcp-server dns_fst <dns_fst:str> -> 2 imi_CliDhcpsCfgDnsFstSet
cmd config dhcp-server dns_sec <dns_sec:str> -> 2 imi_CliDhcpsCfgDnsSecSet
cmd config dhcp-server gateway <gateway:str> -> 2 imi_CliDhcpsCfgGatewaySet
cmd config dhcp-server enable <enable:int:0..1> -> 2 imi_CliDhcpsCfgEnableSet
