# Local accounts. A disabled account's saved line ends in "status disable".
help user Add a new user or modify an exist user
help privilege User type
help type User type admin|guest
help status User status enable|disable
help rename Rename a user
help oldname User name
help newname New user name
help account User accounts
nohelp user Delete a user

cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password <password:str?imi_cli_helpUnUserPassword> -> 2 imi_cli_userConfig inputMode=0 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password <password:str?imi_cli_helpUnUserPassword> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=0 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password 0 <password:str?imi_cli_helpUnUserPassword> -> 2 imi_cli_userConfig inputMode=0 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password 0 <password:str?imi_cli_helpUnUserPassword> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=0 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password 7 <password:str?imi_cli_helpUserPassword7> -> 2 imi_cli_userConfig inputMode=1 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> password 7 <password:str?imi_cli_helpUserPassword7> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=1 displayMode=0
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret <password:str?imi_cli_helpUnUserPassword> -> 2 imi_cli_userConfig inputMode=0 displayMode=1
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret <password:str?imi_cli_helpUnUserPassword> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=0 displayMode=1
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret 0 <password:str?imi_cli_helpUnUserPassword> -> 2 imi_cli_userConfig inputMode=0 displayMode=1
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret 0 <password:str?imi_cli_helpUnUserPassword> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=0 displayMode=1
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret 5 <password:str?imi_cli_helpUserPassword> -> 2 imi_cli_userConfig inputMode=1 displayMode=1
cmd config user name <name:str?imi_cli_helpUserName> privilege <type:kw:guest=0,admin=1> secret 5 <password:str?imi_cli_helpUserPassword> status <status:kw:enable=0,disable=1> -> 2 imi_cli_userConfig inputMode=1 displayMode=1
cmd config user rename <oldname:str?imi_cli_helpUserName> <newname:str?imi_cli_helpUserName> -> 2 imi_cli_userSetName
cmd config no user name <name:str?imi_cli_helpUserName> -> 2 imi_cli_noUserConfig
cmd exec,enable,config show user account -> 2 imi_cli_showUsrAccount
