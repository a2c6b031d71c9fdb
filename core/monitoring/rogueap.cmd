# CLI commands of rogue-AP detection (configuration mode) and its show commands.
# (Format: see core/framework/cli_core.cmd.)

help rogue-ap-detect  Rogue AP detection
help tatable          Trusted AP list
help scan             Scan the air for neighbouring APs now
help status           Detection on or off
help ratable          Rogue APs heard by the last scan
help bssid_cli_add    BSSID of the trusted AP
help bssid_cli_del    BSSID of the trusted AP

# The producer's lines replay through these.
cmd config rogue-ap-detect enable <enable:int:0..1> -> 2 imi_cli_RADStatusSet
cmd config rogue-ap-detect tatable add <bssid_cli_add:mac> -> 2 imi_cli_RADTatableAdd
cmd config rogue-ap-detect tatable del <bssid_cli_del:mac> -> 2 imi_cli_RADTatableDel
cmd config rogue-ap-detect scan -> 2 imi_cli_RADScan

cmd exec,enable,config show rogue-ap-detect status -> 2 imi_cli_showRADStatus
cmd exec,enable,config show rogue-ap-detect ratable -> 2 imi_cli_showRADRatable
cmd exec,enable,config show rogue-ap-detect tatable -> 2 imi_cli_showRADTatable
