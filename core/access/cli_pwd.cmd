# Enable password and secret, the password-encryption service, and the
# console and vty lines. Line passwords and login modes are not saved.
mode line-console config config-line
mode line-vty config config-line
help secret Assign the privileged level secret
help password-encryption Encrypt system passwords
help line Configure a terminal line
help console Primary terminal line
help vty Virtual terminal
help consoleLineNum First line number
help startLineNumber First line number of vty <0-15>
help login Enable password checking
help local Local password checking
help 0 Specifies an UNENCRYPTED password will follow
help 5 Specifies a HIDDEN secret will follow
help 7 Specifies a HIDDEN password will follow
help password Assign the password (1-31 characters)
nohelp password Remove the password

cmd config enable password <password:str> -> 2 imi_cli_EnablePassword inputMode=0 displayMode=0
cmd config enable password 0 <password:str> -> 2 imi_cli_EnablePassword inputMode=0 displayMode=0
cmd config enable password 7 <password:str> -> 2 imi_cli_EnablePassword inputMode=1 displayMode=0
cmd config enable secret <password:str> -> 2 imi_cli_EnablePassword inputMode=0 displayMode=1
cmd config enable secret 0 <password:str> -> 2 imi_cli_EnablePassword inputMode=0 displayMode=1
cmd config enable secret 5 <password:str> -> 2 imi_cli_EnablePassword inputMode=1 displayMode=1
cmd config no enable password -> 2 imi_cli_NoEnablePassword flag=0
cmd config no enable secret -> 2 imi_cli_NoEnablePassword flag=1
cmd config service password-encryption -> 2 imi_cli_passwdEncrypt
cmd config no service password-encryption -> 2 imi_cli_noPasswdEncrypt

cmd config line console <consoleLineNum:uint:0..65535> -> 2 imi_cli_checkConsole => line-console
cmd line-console password <password:str> -> 2 imi_cli_ConsoleLinkPassword lineNumber=0
cmd line-console no password -> 2 imi_cli_ConsoleLinkPassword lineNumber=0 password=""
cmd line-console login -> 2 imi_cli_ConsoleLoginMode lineNumber=0 loginMode=0
cmd line-console login local -> 2 imi_cli_ConsoleLoginMode lineNumber=0 loginMode=1

cmd config line vty <startLineNumber:uint:0..65535> <endLineNumber:uint:0..65535?imi_cli_helpEndLineNumber> -> 2 imi_cli_checkVtyParam => line-vty
cmd config no line vty <startLineNumber:uint:0..65535> <endLineNumber:uint:0..65535?imi_cli_helpEndLineNumber> -> 2 imi_cli_noLineVty
cmd line-vty password <password:str> -> 2 imi_cli_TelnetLinkPassword
cmd line-vty password 7 <password:str> -> 2 imi_cli_TelnetLinkPassword7
cmd line-vty no password -> 2 imi_cli_NoTelnetLinkPassword
cmd line-vty login -> 2 imi_cli_TelnetLoginMode loginMode=0
cmd line-vty login local -> 2 imi_cli_TelnetLoginMode loginMode=1
