# CLI commands of the management address and the management VLAN. The
# "lan-cfg-set" lines are what the running configuration saves, one field a
# line; "lan_value" is dotted text for the address fields (a quoted "" sets 0).

help lan-cfg-set       Management address settings
help lantype           Address mode: 0 static, 1 DHCP
help fallback          Use the fallback address until a DHCP lease comes (1) or not (0)
help fallback_ip       Fallback address
help fallback_mask     Fallback mask
help fallback_gateway  Default gateway while the fallback address is used
help gateway           Default gateway of the static address
help lan_value         The value
help vlan-manage       Management VLAN
nohelp vlan-manage     Management VLAN
help vid               Management VLAN id
help vlanManage-vid    VLAN id, 1-4094
help enable            Move the management address into the management VLAN
nohelp enable          Return the management address to VLAN 1

cmd config lan-cfg-set lantype <lan_value:int:0..1> -> 2 imi_CliLanCfgSet cfg_type=3
cmd config lan-cfg-set ip <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=0
cmd config lan-cfg-set mask <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=1
cmd config lan-cfg-set gateway <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=2
cmd config lan-cfg-set fallback <lan_value:int:0..1> -> 2 imi_CliLanCfgSet cfg_type=4
cmd config lan-cfg-set fallback_ip <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=5
cmd config lan-cfg-set fallback_mask <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=6
cmd config lan-cfg-set fallback_gateway <lan_value:str> -> 2 imi_CliLanCfgSet cfg_type=7

cmd config vlan-manage vid <vlanManage-vid:uint:0..4294967295> -> 2 imi_cli_vlanManageVid
cmd config vlan-manage enable -> 2 imi_cli_vlanManageEnable vlanManage-enable=1
cmd config no vlan-manage enable -> 2 imi_cli_vlanManageEnable vlanManage-enable=0
cmd exec,enable,config show vlan-manage -> 2 imi_cli_showVlanManage
