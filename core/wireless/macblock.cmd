# CLI commands of the MAC block list (configuration mode) and its show command.
# (Format: see core/framework/cli_core.cmd.) The address is taken as a word so
# that the handler answers a text that is no address with its own line.

help mac-block        Refuse stations by their MAC address on every SSID
nohelp mac-block      Remove an address from the block list
help mac              A station's MAC address
help clear            Empty the block list

# The producer's lines replay through this.
cmd config mac-block mac <mac:str> -> 2 imi_cli_macblock_set
cmd config no mac-block mac <mac:str> -> 2 imi_cli_macblock_unset
cmd config mac-block clear -> 2 imi_cli_macblock_clear

cmd config show mac-block -> 2 imi_cli_macblock_show
