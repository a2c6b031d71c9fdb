# CLI commands of the web server's settings. (Format: see core/framework/cli_core.cmd.)

help web-control      Web server settings
nohelp web-control    Web server settings
help http-port        HTTP port of the web server
help https-port       HTTPS port of the web server
help https-enable     HTTPS access to the web server
nohelp https-enable   Turn HTTPS access off
help session-time     Idle time of a web login
help port             Port: 80, or 1024-65535
help httpsPort        Port: 443, or 1024-65535
help timeout          Minutes, 1-60

# The producer's lines replay through these. Ports are cut to 16 bits.
cmd config web-control http-port <port:int:0..2147483647> -> 2 imi_CliWebServerCtlHttpPort
cmd config web-control https-port <httpsPort:int:0..2147483647> -> 2 imi_CliWebServerCtlHttpsPort
cmd config web-control https-enable -> 2 imi_CliWebServerCtlHttpsEnable httpsEnable=1
cmd config no web-control https-enable -> 2 imi_CliWebServerCtlHttpsEnable httpsEnable=0
cmd config web-control session-time <timeout:int:0..2147483647> -> 2 imi_CliWebServerCtlTimeout

cmd exec,enable,config show web-control -> 2 imi_CliWebServerCtlShow
