# CLI commands of system management: the description, the system
# information, the TFTP dialogues and the debug switches of core.
# (Format: see core/framework/cli_core.cmd.)

help hostname         Set the system's network name
nohelp hostname       Set the system's network name back to the model name
help location         Set the system location
nohelp location       Set the system location back to its factory text
help contact-info     Set the contact information
nohelp contact-info   Set the contact information back to its factory text
help system-info      System description, versions and times
help upgrade          Upgrade the firmware from a TFTP server
help backup-config    Send the saved configuration to a TFTP server as FILE.cfg
help load-config      Load FILE.cfg from a TFTP server as the saved configuration and reboot
help debug            Debug lines of a module of core
help status           on or off

# The producer's lines replay through the first three.
cmd config hostname <sysname:str?imi_cli_helpSysname> -> 2 imi_cli_sysname
cmd config location <location:str?imi_cli_helpSysLocation> -> 2 imi_cli_sysLocation
cmd config contact-info <contactinfo:str?imi_cli_helpContactinfo> -> 2 imi_cli_contactinfo
cmd config no hostname -> 2 imi_cli_nosysname
cmd config no location -> 2 imi_cli_nosysLocation
cmd config no contact-info -> 2 imi_cli_noContactinfo

cmd exec,enable,config show system-info -> 2 imi_cli_showSystemInfo

cmd enable upgrade <ipAddr:str?imi_cli_helpUpgradeIp> <fileName:str?imi_cli_helpUpgradeFilename> -> 2 imi_cli_Upgrade
cmd enable backup-config <ipAddr:str?imi_cli_helpBackupIp> <fileName:str?imi_cli_helpFileName> -> 2 imi_cli_Backup
cmd enable load-config <ipAddr:str?imi_cli_helpLoadIp> <fileName:str?imi_cli_helpFileName> -> 2 imi_cli_Load

cmd enable,config debug <moduleName:str?imi_cli_helpDebugModuleName> <status:kw:on=1,off=0> -> 2 imi_cli_sysDebugSetModules
