# CLI commands of the SSH server. (Format: see core/framework/cli_core.cmd.)

help ssh              SSH server
nohelp ssh            SSH server
help server           The SSH server
nohelp server         Turn the SSH server off
help version          SSH protocol version
nohelp version        Turn an SSH protocol version off
help timeout          Idle time-out of an SSH session
help max-client       Most SSH sessions at a time
help port             TCP port of the SSH server
help ssh-timeout      Seconds, 1-120
help ssh-max-client   Sessions, 1-5
help ssh-port         Port: 22, or 1025-65535

# The producer's lines replay through these; the handlers check the ranges.
cmd config ip ssh server -> 2 imi_cli_sshEnable ssh-enable=1
cmd config no ip ssh server -> 2 imi_cli_sshEnable ssh-enable=0
cmd config ip ssh version <ssh-version:kw:v1=0,v2=1> -> 2 imi_cli_sshVersion ssh-version-enable=1
cmd config no ip ssh version <ssh-version:kw:v1=0,v2=1> -> 2 imi_cli_sshVersion ssh-version-enable=0
cmd config ip ssh timeout <ssh-timeout:uint:0..4294967295> -> 2 imi_cli_sshTimeout
cmd config ip ssh max-client <ssh-max-client:uint:0..4294967295> -> 2 imi_cli_sshMaxClient
cmd config ip ssh port <ssh-port:uint:0..4294967295> -> 2 imi_cli_sshPort

cmd exec,enable,config show ip ssh -> 2 imi_cli_showSsh
