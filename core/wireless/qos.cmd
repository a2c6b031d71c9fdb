# CLI commands of the WMM settings of a radio, in the radio interface mode
# (entered by "interface dot11radio 1/b/i", which gives each command its
# "radioPort"), and their show command.
# (Format: see core/framework/cli_core.cmd.)

help wmm              Wi-Fi Multimedia (WMM) settings
nohelp wmm            Switch a WMM setting off
help enable           Switch on
help uapsd            Unscheduled automatic power-save delivery
help no-ack           No-acknowledgement policy
help ap-edca          EDCA parameters of the access point's own queues
help sta-edca         EDCA parameters advertised to the stations
help queue            Access category
help aifs             Arbitration inter-frame space number
help cw               Contention window
help cwmin            Minimum contention window
help cwmax            Maximum contention window
help maxburst         Transmit-opportunity limit of the access point (microseconds)
help txoplimit        Transmit-opportunity limit of the stations (microseconds)
help radio            A radio by its number
help radioIdx         Radio number: 0 for the 2.4 GHz radio, then the 5 GHz radio

# The producer's lines replay through these.
cmd radio no wmm enable -> 2 imi_cli_qosEnable qos-enable=0
cmd radio wmm enable -> 2 imi_cli_qosEnable qos-enable=1
cmd radio no wmm uapsd -> 2 imi_cli_qosUapsd uapsd=0
cmd radio wmm uapsd -> 2 imi_cli_qosUapsd uapsd=1
cmd radio wmm no-ack -> 2 imi_cli_qosNoAck noAck=1
cmd radio no wmm no-ack -> 2 imi_cli_qosNoAck noAck=0
cmd radio wmm ap-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> aifs <aifs:uint:0..65535> -> 2 imi_cli_qosApEdcaAifs
cmd radio wmm ap-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> cw cwmin <cwmin:uint:0..65535> cwmax <cwmax:uint:0..65535> -> 2 imi_cli_qosApEdcaCW
cmd radio wmm ap-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> maxburst <maxburst:uint:0..65535> -> 2 imi_cli_qosApEdcaMaxburst
cmd radio wmm sta-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> aifs <aifs:uint:0..65535> -> 2 imi_cli_qosStaEdcaAifs
cmd radio wmm sta-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> cw cwmin <cwmin:uint:0..65535> cwmax <cwmax:uint:0..65535> -> 2 imi_cli_qosStaEdcaCW
cmd radio wmm sta-edca <queue:kw:best-effort=0,background=1,video=2,voice=3> txoplimit <txoplimit:uint:0..65535> -> 2 imi_cli_qosStaEdcaTxoplimit

cmd exec,enable,config,radio show wmm radio <radioIdx:uint:0..15> -> 2 imi_cli_showQos
