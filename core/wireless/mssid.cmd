# CLI commands of the SSIDs: "ssid NAME dot11radio 1/b/i" selects or creates
# an SSID (disabled) and enters its mode, whose commands all get "ssid" and
# "radioPort". The producer's lines replay through these.
# (Format: see core/framework/cli_core.cmd.)

mode ssid config config-ssid
help ssid             Select or create an SSID; show ssid: the SSIDs
nohelp ssid           Delete an SSID
help hide-ssid        Leave the name out of the beacons
nohelp hide-ssid      Put the name in the beacons
help vlan             VLAN of the SSID (0 to 4094)
nohelp vlan           Return to VLAN 1
help portal           Captive portal
help access-ctrl      Bind the SSID to an access-control entry
nohelp access-ctrl    Remove the binding
help client-isolation Isolate the clients from each other
help bandwidth        Rate limit of the SSID (kbit/s)
help security         Security of the SSID
help status           Bring the SSID up or down
help rename           Give the SSID a new name
help description      Description of the SSID (32 characters kept)
nohelp description    Remove the description
help ssidnew          New name (1 to 32 characters)
help key              Key text (quoted when it holds blanks)
help secret           Shared secret (quoted when it holds blanks)
help period           Group key update period in seconds (0: none, else 30 or more)

cmd config ssid <ssid:str> dot11radio <radioPort:port> -> 2 imi_cli_ssid => ssid
cmd config no ssid <ssid:str> dot11radio <radioPort:port> -> 2 imi_cli_nossid

cmd ssid hide-ssid -> 2 imi_cli_mssid_hideSsid
cmd ssid no hide-ssid -> 2 imi_cli_mssid_nohideSsid
# The handler owns the range and its message: any number reaches it.
cmd ssid vlan <vlan:int:-2147483648..2147483647> -> 2 imi_cli_mssid_vlan
cmd ssid no vlan -> 2 imi_cli_mssid_novlan
cmd ssid portal enable -> 2 imi_cli_mssid_portal status=1
cmd ssid portal disable -> 2 imi_cli_mssid_portal status=0
cmd ssid access-ctrl <name:line> -> 2 imi_cli_mssid_accessCtrl
cmd ssid no access-ctrl -> 2 imi_cli_mssid_noAccessCtrl
cmd ssid client-isolation enable -> 2 imi_cli_mssid_clientIsolation status=1
cmd ssid client-isolation disable -> 2 imi_cli_mssid_clientIsolation status=0
cmd ssid bandwidth enable up <upLimit:int:-2147483648..2147483647> down <downLimit:int:-2147483648..2147483647> -> 2 imi_cli_mssid_bandWidthCtrlSet status=1
cmd ssid bandwidth disable -> 2 imi_cli_mssid_bandWidthCtrlSet status=0 upLimit=0 downLimit=0
cmd ssid security none -> 2 imi_cli_mssid_setSecurityNone
# wep152 keys (from the web) reach the handler, which names the type it refuses.
cmd ssid security wep default-key <defaultKey:kw:1=0,2=1,3=2,4=3> <wepType:kw:wep64=0,wep128=1,wep152=2> <format:kw:hex=1,ascii=2> <key:str> authentication <auth:kw:open-system=1,shared-key=2,auto=3> -> 2 imi_cli_mssid_setSecurityWep
cmd ssid security wpa-psk version <version:kw:wpa=1,wpa2=2,auto=3> encryption <encryption:kw:auto=1,tkip=2,aes=3> <key:str> gtk-rekey <period:int:-2147483648..2147483647> -> 2 imi_cli_mssid_setSecurityPsk
cmd ssid security wpa-radius version <version:kw:wpa=1,wpa2=2,auto=3> encryption <encryption:kw:auto=1,tkip=2,aes=3> ip <ip:str> port <port:int:0..65535> secret <secret:str> gtk-rekey <period:int:-2147483648..2147483647> -> 2 imi_cli_mssid_setSecurityRadius
cmd ssid status enable -> 2 imi_cli_mssid_status status=1
cmd ssid status disable -> 2 imi_cli_mssid_status status=0
cmd ssid description <description:line> -> 2 imi_cli_mssid_description
cmd ssid no description -> 2 imi_cli_mssid_nodescription
# The handler reads the current name as "ssidold"; the mode follows the new one.
cmd ssid rename <ssidnew:str> -> 2 imi_cli_mssid_rename ssidold=@ssid <= ssid=ssidnew

cmd exec,enable,config show ssid -> 2 imi_cli_mssid_show
cmd exec,enable,config show ssid <ssid:str> -> 2 imi_cli_mssid_show
