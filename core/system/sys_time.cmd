# CLI commands of the clock, the time zone, NTP and daylight saving.
# (Format: see core/framework/cli_core.cmd.)

help system-time      Set the system time, the time zone and daylight saving
nohelp system-time    Clear a system-time setting
help ntp              Take the time from NTP servers
help manual           Set the time by hand
help dst              Daylight saving time
nohelp dst            Disable daylight saving time
help predefined       A predefined daylight-saving rule
help recurring        A daylight-saving rule of every year
help date             A daylight-saving window of given dates
help timeZone         Time zone: UTC, UTC+HH:MM or UTC-HH:MM
help sntpServer       Preferred NTP server (0.0.0.0: none)
help backServer       Backup NTP server (0.0.0.0: none)
help rate             Hours between synchronisations
help time             Local time MM/DD/YYYY-HH:MM:SS
help style            The rule's country
help startWeek        Week of the month the saving starts (last: the month's last)
help startDay         Day the saving starts
help startMonth       Month the saving starts
help startTime        Time the saving starts, HH:MM
help startYear        Year the saving starts
help endWeek          Week of the month the saving ends
help endDay           Day the saving ends
help endMonth         Month the saving ends
help endTime          Time the saving ends, HH:MM (MM alone keeps the start hour)
help endYear          Year the saving ends
help offset           Minutes the clock goes forward

# The producer's lines replay through these; names are the words it writes.
cmd config system-time ntp <timeZone:zone> <sntpServer:ip> <backServer:ip> <rate:int:1..24> -> 2 imi_cli_sysTimeNtp
cmd config system-time manual <time:str> -> 2 imi_cli_sysTimeManual
cmd config system-time dst predefined <style:kw:USA=1,Australia=2,Europe=3,New-Zealand=4> -> 2 imi_cli_sysTimeDstPredefined
cmd config system-time dst recurring <startWeek:kw:first=1,second=2,third=3,fourth=4,last=5> <startDay:kw:Sun=0,Mon=1,Tue=2,Wed=3,Thu=4,Fri=5,Sat=6> <startMonth:kw:Jan=1,Feb=2,Mar=3,Apr=4,May=5,Jun=6,Jul=7,Aug=8,Sep=9,Oct=10,Nov=11,Dec=12> <startTime:str> <endWeek:kw:first=1,second=2,third=3,fourth=4,last=5> <endDay:kw:Sun=0,Mon=1,Tue=2,Wed=3,Thu=4,Fri=5,Sat=6> <endMonth:kw:Jan=1,Feb=2,Mar=3,Apr=4,May=5,Jun=6,Jul=7,Aug=8,Sep=9,Oct=10,Nov=11,Dec=12> <endTime:str> <offset:int:1..1440> -> 2 imi_cli_sysTimeDstRecurring
cmd config system-time dst date <startMonth:kw:Jan=1,Feb=2,Mar=3,Apr=4,May=5,Jun=6,Jul=7,Aug=8,Sep=9,Oct=10,Nov=11,Dec=12> <startDay:int:1..31> <startTime:str> <startYear:int:2000..2580> <endMonth:kw:Jan=1,Feb=2,Mar=3,Apr=4,May=5,Jun=6,Jul=7,Aug=8,Sep=9,Oct=10,Nov=11,Dec=12> <endDay:int:1..31> <endTime:str> <endYear:int:2000..2580> <offset:int:1..1440> -> 2 imi_cli_sysTimeDstDate
cmd config no system-time dst -> 2 imi_cli_noSysTimeDst

cmd exec,enable,config show system-time -> 2 imi_cli_showSysTime
cmd exec,enable,config show system-time dst -> 2 imi_cli_showSysTimeDst
cmd exec,enable,config show system-time ntp -> 2 imi_cli_showSysTimeNtp
