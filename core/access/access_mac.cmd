# CLI commands of the management-access MAC list. (Format: see core/framework/cli_core.cmd.)

help access-mac       Hosts that may open the web interface
nohelp access-mac     Switch the list off, or remove MACs from it
help mac-addr         MAC address of a host
nohelp mac-addr       Remove one MAC, or every MAC
help macAddr          MAC address, aa:bb:cc:dd:ee:ff

# The producer's lines replay through the first two forms.
cmd config access-mac enable -> 2 imi_CliManagerAccessEnable enable=1
cmd config access-mac mac-addr <macAddr:mac> -> 2 imi_CliManagerAccessAddMac
cmd config no access-mac enable -> 2 imi_CliManagerAccessEnable enable=0
cmd config no access-mac mac-addr <macAddr:mac> -> 2 imi_CliManagerAccessDelMac
cmd config no access-mac mac-addr -> 2 imi_CliManagerAccessCleanMac

cmd exec,enable,config show access-mac -> 2 imi_CliManagerAccessShow
