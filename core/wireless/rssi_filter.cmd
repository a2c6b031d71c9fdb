# CLI commands of the RSSI filter in the radio interface mode (entered by
# "interface dot11radio 1/b/i", which gives each command its "radioPort"), and
# its show command. (Format: see core/framework/cli_core.cmd.)
# The grammar takes the driver's range: the saved configuration may carry a
# controller's threshold; typed ones are held to -95..0 by the handler.

help rssi-filter      Disconnect stations whose signal stays below a threshold
nohelp rssi-filter    Switch the RSSI filter off
help threshold        Signal threshold in dBm (-95 to 0)

# The producer's lines replay through these.
cmd radio rssi-filter enable -> 2 imi_cli_rssiFilterEnable rssiFilter-enable=1
cmd radio no rssi-filter enable -> 2 imi_cli_rssiFilterEnable rssiFilter-enable=0
cmd radio rssi-filter threshold <threshold:int:-200..0> -> 2 imi_cli_rssiFilterThreshold

cmd exec,enable,config,radio show rssi-filter -> 2 imi_cli_showRssiFilter
