# CLI commands of a radio's settings, in the radio interface mode (entered by
# "interface dot11radio 1/b/i", which gives each command its "radioPort"), and
# the show command. The producer's lines replay through these.
# (Format: see core/framework/cli_core.cmd.)

help description      Description of the radio (the rest of the line, 32 characters kept)
nohelp description    Remove the description
help channel-width    Channel width
nohelp channel-width  Return to the automatic width
help channel          Channel of the radio
nohelp channel        Automatic channel selection
help radio-mode       Wireless mode
nohelp radio-mode     Return to the band's default mode
help power            Transmit power (dBm)
nohelp power          Return to 20 dBm
help beacon-period    Beacon period (40 to 1000 ms)
nohelp beacon-period  Return to the default beacon period
help beacon-dtim-period DTIM period (1 to 255 beacons)
nohelp beacon-dtim-period Return to the default DTIM period
help rts-threshold    RTS threshold (1 to 2347 bytes)
nohelp rts-threshold  Return to the default RTS threshold
help frag-threshold   Fragmentation threshold (256 to 2346 bytes)
nohelp frag-threshold Return to the default fragmentation threshold
help max-stations     Station limit, with load balance
nohelp max-stations   No station limit, load balance off
help atf              Airtime fairness
nohelp atf            Switch airtime fairness off
help shutdown         Switch the radio off
nohelp shutdown       Switch the radio on
help auto             Automatic selection
help disable          Switch off
help txpower          Transmit power in dBm
help beaconPeriod     Milliseconds
help dtimPeriod       Beacons
help rtsTreshold      Bytes
help fragThreshold    Bytes
help maxStation       Stations
help interface        Interface
help dot11radio       Wireless radio interface

cmd radio description <description:line> -> 2 imi_cli_radio_description
cmd radio no description -> 2 imi_cli_radio_nodescription
# "auto" is 20/40/80 MHz on a 5 GHz radio with 802.11ac, else 20/40 MHz; the
# other two words name those widths where "auto" means the other one.
cmd radio channel-width <channelWidth:kw:auto=0,ht20=2,ht40=3,ht80=5,ht20-40=4,ht20-40-80=6?imi_cli_helpChannelWidth> -> 2 imi_cli_radio_channel_width
cmd radio no channel-width -> 2 imi_cli_radio_nochannel_width
cmd radio channel <channel:uint:1..255?imi_cli_helpChannel> -> 2 imi_cli_radio_channel
cmd radio channel auto -> 2 imi_cli_radio_channel channel=0
cmd radio no channel -> 2 imi_cli_radio_nochannel
cmd radio radio-mode <mode:kw:dot11b=0,dot11g=1,dot11n=2,dot11bg=3,dot11bgn=4,dot11a=5,dot11na=7,dot11ac=8,dot11nac=9,dot11naac=10?imi_cli_helpRadioMode> -> 2 imi_cli_radio_mode
cmd radio no radio-mode -> 2 imi_cli_radio_nomode
cmd radio power <txpower:uint:0..65535> -> 2 imi_cli_radio_txpower
cmd radio no power -> 2 imi_cli_radio_notxpower
cmd radio beacon-period <beaconPeriod:uint:0..65535> -> 2 imi_cli_radio_beacon_period
cmd radio no beacon-period -> 2 imi_cli_radio_nobeacon_period
cmd radio beacon-dtim-period <dtimPeriod:uint:0..65535> -> 2 imi_cli_radio_dtim_period
cmd radio no beacon-dtim-period -> 2 imi_cli_radio_nodtim_period
cmd radio rts-threshold <rtsTreshold:uint:0..65535> -> 2 imi_cli_radio_rts_threshold
cmd radio no rts-threshold -> 2 imi_cli_radio_norts_threshold
cmd radio frag-threshold <fragThreshold:uint:0..65535> -> 2 imi_cli_radio_frag_threshold
cmd radio no frag-threshold -> 2 imi_cli_radio_nofrag_threshold
cmd radio max-stations <maxStation:uint:0..65535> -> 2 imi_cli_radio_max_station
cmd radio no max-stations -> 2 imi_cli_radio_nomax_station
cmd radio atf enable -> 2 imi_cli_radio_atf status=1
cmd radio atf disable -> 2 imi_cli_radio_atf status=0
cmd radio no atf -> 2 imi_cli_radio_atf status=0
cmd radio shutdown -> 2 imi_cli_radio_shutdown
cmd radio no shutdown -> 2 imi_cli_radio_noshutdown

cmd exec,enable,config show interface dot11radio -> 2 imi_cli_radio_show radioPort=0
cmd exec,enable,config show interface dot11radio <radioPort:port> -> 2 imi_cli_radio_show
