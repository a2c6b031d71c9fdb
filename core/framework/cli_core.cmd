# CLI commands of core's configuration framework: showing and saving the
# running configuration.
#
# Format of a command-definition file (one per module, read by the CLI server):
#   # text                     a comment (whole lines only)
#   mode NAME PARENT PROMPT    a sub-mode; its prompt shows as host(PROMPT)#
#   help WORD TEXT             help of a word or of an argument (by its name)
#   nohelp WORD TEXT           help of a word in a command's "no" form
#   cmd MODES WORDS... [-> PROC IMI_NAME [NAME=VALUE...]] [=> MODE]
# MODES: comma-separated; built in: exec, enable, config. A word is a literal
# (unique abbreviations match) or an argument <name:type> whose name is the IMI
# parameter it fills; types: int:LO..HI, uint:LO..HI, kw:a=1,b=2 (codes, int)
# or kw:a,b (the word, text), mac, ip, port (1/b/i as the radioID), str (a
# word or a quoted text), line (the rest of the line). <name:type?handler>
# asks IMI_NAME's process for the help of that argument. NAME=VALUE adds a
# constant (a number, or a quoted text with \x20 for a blank). => MODE enters MODE (with the
# arguments as context of every command there) once the call succeeded; ".."
# leaves to the parent mode.

help show             Show running system information
help running-config   Current operating configuration
help copy             Copy from one file to another
help startup-config   Contents of startup configuration
help write            Write running configuration to memory, network, or terminal
help memory           Write to NV memory

mode radio config config-if
help interface        Select an interface to configure
help dot11radio       Wireless radio interface
help radioPort        Radio port 1/band/index (band 0: 2.4 GHz, 1: 5 GHz)

# The builder prints this header before each radio's lines.
cmd config interface dot11radio <radioPort:port> => radio

cmd enable,config show running-config -> 2 cli_show_running_config
cmd enable,config copy running-config startup-config -> 2 cli_save_running_config
cmd enable,config write memory -> 2 cli_save_running_config
