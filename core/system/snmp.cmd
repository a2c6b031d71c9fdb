# CLI commands of the SNMP agent. (Format: see core/framework/cli_core.cmd.)

help snmp             SNMP agent
nohelp snmp           Switch the SNMP agent off
help sys-contact      Contact text the agent reports
help sys-name         System name the agent reports
help sys-location     Location the agent reports
help get-community    Read community
help get-source       Hosts allowed to read: A.B.C.D, A.B.C.D/N or 0.0.0.0 (any)
help set-community    Write community
help set-source       Hosts allowed to write: A.B.C.D, A.B.C.D/N or 0.0.0.0 (any)

# The producer's lines replay through these.
cmd config snmp enable -> 2 imi_cli_snmpEnable snmp-enable=1
cmd config no snmp enable -> 2 imi_cli_snmpEnable snmp-enable=0
cmd config snmp sys-contact <sys-contact:str> -> 2 imi_cli_snmpSysContact
cmd config snmp sys-name <sys-name:str> -> 2 imi_cli_snmpSysName
cmd config snmp sys-location <sys-location:str> -> 2 imi_cli_snmpSysLocation
cmd config snmp get-community <get-community:str> -> 2 imi_cli_snmpGetCommunity
cmd config snmp get-source <get-source:str> -> 2 imi_cli_snmpGetSource
cmd config snmp set-community <set-community:str> -> 2 imi_cli_snmpSetCommunity
cmd config snmp set-source <set-source:str> -> 2 imi_cli_snmpSetSource

cmd exec,enable,config show snmp -> 2 imi_cli_showSnmp
