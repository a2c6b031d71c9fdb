# CLI commands of the wireless schedule and its show commands.
# (Format: see core/framework/cli_core.cmd and platform/cliserver/README.md.)

help scheduler        Wireless schedule
nohelp scheduler      Switch the wireless schedule off
help enable           Switch on
help type             What the schedule governs
help profile          Profiles of weekly rules
help rule             A weekly rule of a profile
help name             By name
help rename           Give a profile another name
help profile-name     The profile, by name ("++++" for none)
help old-name         The profile's current name
help new-name         Its new name
help day              The days of the rule, each 1 to select it
help start-time       Start of the range (HH:MM, inside)
help end-time         End of the range (HH:MM, outside); 00:00-23:59 is all day
help ruleId           Rule id, as "show scheduler profile" lists it
help association-ssid The profile that governs an SSID
help association-ap   The profile that governs the access point
help ssid-name        SSID name
help band             The SSID's band
help ap-mac           Access-point MAC
help action           Radio on or off while a rule matches
help basic            Schedule status and type
help all              Every profile

# The producer's lines replay through these.
cmd config scheduler enable -> 2 imi_cli_scheduleEnable schedule-enable=1
cmd config no scheduler enable -> 2 imi_cli_scheduleEnable schedule-enable=0
cmd config scheduler type <schedule-type:kw:asso-ssid=0,asso-ap=1> -> 2 imi_cli_scheduleType
cmd config scheduler profile add name <profileName:str> -> 2 imi_cli_scheduleAddProfile
cmd config scheduler profile del name <profileName:str> -> 2 imi_cli_scheduleDelProfile
cmd config scheduler profile rename old-name <oldProfileName:str> new-name <newProfileName:str> -> 2 imi_cli_scheduleModProfile
cmd config scheduler profile rule add profile-name <profileName:str> day Monday <days:bit:6> Tuesday <days:bit:5> Wednesday <days:bit:4> Thursday <days:bit:3> Friday <days:bit:2> Saturday <days:bit:1> Sunday <days:bit:0> start-time <timeRange:clock> end-time <timeRange:clock> -> 2 imi_cli_scheduleAddRule
cmd config scheduler profile rule del ruleId <ruleId:int:1..2147483647> -> 2 imi_cli_scheduleDelRule
cmd config scheduler profile rule change ruleId <ruleId:int:1..2147483647> day Monday <days:bit:6> Tuesday <days:bit:5> Wednesday <days:bit:4> Thursday <days:bit:3> Friday <days:bit:2> Saturday <days:bit:1> Sunday <days:bit:0> start-time <timeRange:clock> end-time <timeRange:clock> -> 2 imi_cli_scheduleModRule
cmd config scheduler association-ssid ssid-name <ssidName:str> band <ssidBand:kw:2GHz=0,5GHz=1> profile-name <profileName:str> action <action:kw:radio-off=0,radio-on=1> -> 2 imi_cli_scheduleEditAssoSsid
cmd config scheduler association-ap ap-mac <apMac:mac> profile-name <profileName:str> action <action:kw:radio-off=0,radio-on=1> -> 2 imi_cli_scheduleEditAssoAp

cmd exec,enable,config show scheduler basic -> 2 imi_cli_showScheduleBasic
cmd exec,enable,config show scheduler profile name <profileName:str> -> 2 imi_cli_showScheduleProfile
cmd exec,enable,config show scheduler profile all -> 2 imi_cli_showScheduleProfileAll
cmd exec,enable,config show scheduler association-ssid -> 2 imi_cli_showScheduleAssoSsid
cmd exec,enable,config show scheduler association-ap -> 2 imi_cli_showScheduleAssoAp
