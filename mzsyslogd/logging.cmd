# CLI commands of the log daemon (process 6): channels, log servers, log mail,
# showing and clearing the logs, debug switches.
# (Format: see core/framework/cli_core.cmd.)
#
# Numbers take any 32-bit value here: the handlers check their ranges and say
# which range a value missed. Texts are str, so that a quoted text (blanks,
# quotes) replays as one argument.

help logging          Log settings
nohelp logging        Turn a log setting off
help consol           Log to the console
nohelp consol         Stop logging to the console
help consol_level     Severity level of the console log
help monitor          Log to the telnet sessions
nohelp monitor        Stop logging to the telnet sessions
help monitor_level    Severity level of the telnet log
help buffer           Log to the RAM buffer
nohelp buffer         Stop logging to the RAM buffer
help buffer_level     Severity level of the RAM buffer
help file_flash       Log to flash
nohelp file_flash     Stop logging to flash
help file_flash_level Severity level of the flash log
help file_flash_periodic  Write the flash log every few hours
help file_flash_immediate Write every log line to flash at once
help host_index       A remote log server
nohelp host_index     Remove a remote log server
help id               Log server index (1-4)
help level            Severity level (0-7)
help port             UDP port of the log server (default 514)
help auto_mail        Mail the log automatically
nohelp auto_mail      Stop mailing the log
help smtp_addr        SMTP server of the log mail
help smtpAddr         SMTP server address or name
help from_addr        Sender address of the log mail
help fromAddr         Sender address
help to_addr          Recipient address of the log mail
help toAddr           Recipient address
help auth             Log in to the SMTP server
nohelp auth           Send the log mail without logging in
help user_name        User name at the SMTP server
help name             User name
help password         Password at the SMTP server
help time_interval    Hours between log mails (0: once a day)
help time             Hours (0-24; 0: once a day)
help time_hour        Hour of the daily log mail
help hour             Hour (0-24)
help time_minute      Minute of the daily log mail
help minute           Minute (0-60)
help clear            Clear a log
help flash            The flash log
help debug            Debug lines of a module
help all              Clear log in buffer and flash
help syslog           Debug lines of the log daemon
help debugType        Debug switch (0 or 1)
help status           Off (0) or on (1)
help config           Log channels and their levels
help server           Remote log servers

# The producer's lines replay through these; names are the words it writes.
cmd config logging consol -> 6 imi_cli_logConsol status=1
cmd config no logging consol -> 6 imi_cli_noLogConsol
cmd config logging consol_level <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> -> 6 imi_cli_logConsolLevel
cmd config logging monitor -> 6 imi_cli_logMonitor status=1
cmd config no logging monitor -> 6 imi_cli_noLogMonitor
cmd config logging monitor_level <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> -> 6 imi_cli_logMonitorLevel
cmd config logging buffer -> 6 imi_cli_logBuffer status=1
cmd config no logging buffer -> 6 imi_cli_noLogBuffer
cmd config logging buffer_level <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> -> 6 imi_cli_logBufferLevel
cmd config logging file_flash -> 6 imi_cli_logFlash status=1
cmd config no logging file_flash -> 6 imi_cli_noLogFlash
cmd config logging file_flash_level <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> -> 6 imi_cli_logFlashLevel
cmd config logging file_flash_periodic <periodic:int:-2147483648..2147483647?imi_cli_helpSyslogFlashSyncPeriodic> -> 6 imi_cli_logFlashSyncPeriodic
cmd config logging file_flash_immediate -> 6 imi_cli_logFlashSyncImmediate
cmd config logging host_index <id:int:-2147483648..2147483647> <ipAddr:str?imi_cli_helpLogHostIpAddr> <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> -> 6 imi_cli_logServer
cmd config logging host_index <id:int:-2147483648..2147483647> <ipAddr:str?imi_cli_helpLogHostIpAddr> <level:int:-2147483648..2147483647?imi_cli_helpShowLogLevel> port <port:int:1..65535> -> 6 imi_cli_logServer
cmd config no logging host_index <id:int:-2147483648..2147483647> -> 6 imi_cli_noLogServer
cmd config logging auto_mail -> 6 imi_cli_autoMail status=1
cmd config no logging auto_mail -> 6 imi_cli_autoMail status=0
cmd config logging smtp_addr <smtpAddr:str> -> 6 imi_cli_SMTPServer
cmd config logging from_addr <fromAddr:str> -> 6 imi_cli_fromAddress
cmd config logging to_addr <toAddr:str> -> 6 imi_cli_toAddress
cmd config logging auth -> 6 imi_cli_enableAuth status=1
cmd config no logging auth -> 6 imi_cli_enableAuth status=0
cmd config logging user_name <name:str> -> 6 imi_cli_userName
cmd config logging password <password:str> -> 6 imi_cli_password
cmd config logging time_interval <time:int:-2147483648..2147483647> -> 6 imi_cli_timeInterval
cmd config logging time_hour <hour:int:-2147483648..2147483647> -> 6 imi_cli_hourPeriod
cmd config logging time_minute <minute:int:-2147483648..2147483647> -> 6 imi_cli_minutePeriod

cmd enable,config clear logging <chunnel:kw:buffer=0,flash=1?imi_cli_helpClearLogLocation> -> 6 imi_cli_logClear
cmd enable,config clear logging all -> 6 imi_cli_logClear chunnel=2

cmd exec,enable,config show logging buffer -> 6 imi_cli_showLogBuffer
cmd exec,enable,config show logging flash -> 6 imi_cli_showLogFlash
cmd exec,enable,config show logging config -> 6 imi_cli_showLogConfig
cmd exec,enable,config show logging server -> 6 imi_cli_showLogServ

cmd enable,config debug syslog <debugType:int:-2147483648..2147483647> <status:int:-2147483648..2147483647> -> 6 imi_cli_syslog_debuginfo_set
cmd enable,config debug syslog all <status:int:-2147483648..2147483647> -> 6 imi_cli_syslog_setDebuginfoAll
