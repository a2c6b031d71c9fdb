# CLI commands of the Ethernet ports and the trunk.
# (Format: see core/framework/cli_core.cmd.)
# The port mode: "userPort" is the user port's code (1 or 2; a port the
# product lacks is refused by the handler). Port settings are not saved.

mode ethport config config-if
help gigabitEthernet  Gigabit Ethernet port
help userPort         Ethernet port 1/0/N
help speed            Set the port's speed
nohelp speed          Auto-negotiate the speed
help duplex           Set the port's duplex at its current speed
nohelp duplex         Full duplex at the current speed
help flow-control     Enable flow control
nohelp flow-control   Disable flow control
help shutdown         Power the port down
nohelp shutdown       Power the port up
help switchport       Switch port settings (accepted, not used)
help trunk            Link aggregation of the Ethernet ports
nohelp trunk          Disable link aggregation
help mode             Hash that spreads traffic over the trunk
help trunk-mode       mac_da_sa, mac_da or mac_sa
help status           Link, speed and duplex of the Ethernet ports

cmd config interface gigabitEthernet <userPort:kw:1/0/1=1,1/0/2=2> => ethport
cmd ethport speed <speed:kw:auto=0,10=1,100=2,1000=3> -> 2 imi_cli_speed
cmd ethport no speed -> 2 imi_cli_noSpeed
cmd ethport duplex <duplex:kw:full=0,half=1> -> 2 imi_cli_duplex
cmd ethport no duplex -> 2 imi_cli_noDuplex
cmd ethport flow-control -> 2 imi_cli_flowControl
cmd ethport no flow-control -> 2 imi_cli_noFlowControl
cmd ethport shutdown -> 2 imi_cli_shutdown
cmd ethport no shutdown -> 2 imi_cli_noShutdown
cmd ethport switchport access vlan <vlan-id:int:1..4094> -> 2 imi_cli_accessVlan
cmd ethport no switchport access vlan -> 2 imi_cli_noAccessVlan
cmd ethport switchport mode access -> 2 imi_cli_setAccessMode
cmd ethport switchport mode trunk -> 2 imi_cli_setTrunkMode
cmd ethport switchport pvid <pvid:int:1..4094> -> 2 imi_cli_switchportPvid
cmd ethport switchport trunk allowed vlan <vlan-list:str> -> 2 imi_cli_trunkAllowedVlan
cmd ethport no switchport trunk allowed vlan <vlan-list:str> -> 2 imi_cli_noTrunkAllowedVlan

# The producer's lines replay through these.
cmd config trunk enable -> 2 imi_cli_trunkEnable trunk-enable=1
cmd config no trunk enable -> 2 imi_cli_trunkEnable trunk-enable=0
cmd config trunk mode <trunk-mode:kw:mac_da_sa=0,mac_da=1,mac_sa=2> -> 2 imi_cli_trunkMode

cmd exec,enable,config show trunk -> 2 imi_cli_showTrunk
cmd exec,enable,config show interface status -> 2 imi_cli_showAllPortStatus
cmd exec,enable,config show interface gigabitEthernet <userPort:kw:1/0/1=1,1/0/2=2> status -> 2 imi_cli_showPortStatus
