# CLI commands of access control. (Format: see core/framework/cli_core.cmd.)

help access-ctrl      Access-control entry
nohelp access-ctrl    Delete an access-control entry, or one of its subnets
help accessCtrlName   Entry name, 1-32 characters
help newName          New entry name, 1-32 characters
help mode             Whether the subnets are allowed or blocked
help rename           Rename the entry
help subnet           Destination subnet of the entry
help except-subnet    Subnet excepted from the entry's subnets
help ip               IPv4 address of the subnet
help mask             Prefix length, 0-32
help ssid             Bindings of SSIDs to entries

# The producer's lines replay through the first four forms.
cmd config access-ctrl <accessCtrlName:str> -> 2 imi_cli_accessCtrl
cmd config access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> mode <mode:kw:allow=1,block=0> -> 2 imi_cli_accessCtrlMode
cmd config access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> subnet <ip:ipv4> <mask:int:0..32> -> 2 imi_cli_accessCtrlSubnet
cmd config access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> except-subnet <ip:ipv4> <mask:int:0..32> -> 2 imi_cli_accessCtrlExceptSubnet
cmd config access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> rename <newName:str> -> 2 imi_cli_accessCtrlRename
cmd config no access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> -> 2 imi_cli_noAccessCtrl
cmd config no access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> subnet <ip:ipv4> <mask:int:0..32> -> 2 imi_cli_noAccessCtrlSubnet
cmd config no access-ctrl <accessCtrlName:str?imi_cli_helpAccessCtrlEntryName> except-subnet <ip:ipv4> <mask:int:0..32> -> 2 imi_cli_noAccessCtrlExceptSubnet

cmd exec,enable,config show access-ctrl -> 2 imi_cli_showAccessCtrlEntries
cmd exec,enable,config show access-ctrl ssid -> 2 imi_cli_showAccessCtrlSSID
