# CLI commands of the captive portal. (Format: see core/framework/cli_core.cmd.)

help portal           Captive portal of the portal SSIDs
nohelp portal         Captive portal of the portal SSIDs
help auth-type        How portal clients authenticate
help no-auth          No authentication
help local-account    One local password
help radius           An external RADIUS server
help controller       The controller's own portal mode
help time-out         How long a login lasts
help predefined       A predefined time
help custom           Days, hours and minutes: DD/HH/MM
help redirect         Page after the login
nohelp redirect       No page after the login
help local-web        The device's own login page
help title            Title of the login page (up to 31 characters)
help term             Terms of use (up to 1023 characters)
help acceptterm       Terms of use accepted by default
nohelp acceptterm     Terms of use not accepted by default
help free-rule        Traffic that passes without a login
nohelp free-rule      Remove a free rule
help src-ip           Source address
help src-mask         Source prefix length
help dst-ip           Destination address
help dst-mask         Destination prefix length
help src-mac          Source MAC
help dst-port         Destination port
help status           Rule on or off
help unauth-user      Log a client out
help password         Up to 31 characters
help url              Up to 255 characters
help externAddr       External portal URL, up to 255 characters
help name             Rule name, up to 32 characters
help user-list        Logged-in clients
help ssid             Portal SSIDs
help range            Free rules by id range

# The producer's lines replay through these.
cmd config portal auth-type no-auth -> 2 imi_cli_portalAuthTypeNoAuth
cmd config portal auth-type local-account <password:str> -> 2 imi_cli_portalAuthTypeLocalAccount
cmd config portal auth-type radius <ip:ip> <port:int:0..65535> <password:str> -> 2 imi_cli_portalAuthTypeRadius
cmd config portal auth-type radius <ip:ip> <port:int:0..65535> <password:str> <externAddr:str> -> 2 imi_cli_portalAuthTypeRadius
cmd config portal auth-type controller <type:int:-2147483648..2147483647> -> 2 imi_cli_portalAuthTypeController
cmd config portal time-out predefined <premode:kw:1HOUR=1,8HOURS=2,24HOURS=3,7DAYS=4> -> 2 imi_cli_portalTimeoutPre
cmd config portal time-out custom <custom:str> -> 2 imi_cli_portalTimeoutCustom
cmd config portal redirect <url:str> -> 2 imi_cli_portalRedirUrl
cmd config no portal redirect -> 2 imi_cli_portalNoRedir
cmd config portal local-web title <title:str> -> 2 imi_cli_portalLocalWebTitle
cmd config portal local-web term <term:str> -> 2 imi_cli_portalLocalWebTerm
cmd config portal local-web acceptterm enable -> 2 imi_cli_portalLocalWebAcceptUserTerm acceptUseTerm=1
cmd config no portal local-web acceptterm enable -> 2 imi_cli_portalLocalWebAcceptUserTerm acceptUseTerm=0
cmd config portal free-rule <name:str> [ src-ip <sIpRange:ip> ] [ src-mask <sMask:int:0..32> ] [ dst-ip <dIpRange:ip> ] [ dst-mask <dMask:int:0..32> ] [ src-mac <sMac:mac> ] [ dst-port <dPort:int:0..65535> ] [ status <enable:kw:enable=1,disable=2> ] -> 2 imi_cli_portalFreeRuleSetAdd
cmd config no portal free-rule <name:str> -> 2 imi_cli_portalFreeRuleDel
cmd config portal unauth-user <mac:mac:raw> -> 2 imi_cli_portalDelAuthedUser

cmd exec,enable,config show portal config -> 2 imi_cli_showPortalCfg
cmd exec,enable,config show portal time-out -> 2 imi_cli_showPortalTimeout
cmd exec,enable,config show portal local-account -> 2 imi_cli_showPortalLocalAccount
cmd exec,enable,config show portal radius -> 2 imi_cli_showPortalRadius
cmd exec,enable,config show portal local-web -> 2 imi_cli_showPortalLocalWeb
cmd exec,enable,config show portal user-list -> 2 imi_cli_showPortalUserList
cmd exec,enable,config show portal ssid -> 2 imi_cli_showPortalSSID
cmd exec,enable,config show portal free-rule -> 2 imi_cli_showPortalFreeRule
cmd exec,enable,config show portal free-rule <id:int:-2147483648..2147483647> -> 2 imi_cli_showPortalFreeRule
cmd exec,enable,config show portal free-rule range <idFrom:int:-2147483648..2147483647> <idTo:int:-2147483648..2147483647> -> 2 imi_cli_showPortalFreeRuleRange
