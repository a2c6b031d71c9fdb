# CLI commands of band steering (configuration mode) and its show command.
# (Format: see core/framework/cli_core.cmd.)

help bandsteer        Steer dual-band clients between the bands
nohelp bandsteer      Set a band-steering value back to its default
help enable           Switch on
help threshold        Connection threshold (2-40)
help gap              Difference threshold (1-8)
help max-reject       Maximum rejects (0-100)
help maxreject        Maximum rejects (0-100)

# The producer's lines replay through these.
cmd config bandsteer enable -> 2 imi_cli_bandsteer_enable status=1
cmd config no bandsteer enable -> 2 imi_cli_bandsteer_enable status=0
cmd config bandsteer threshold <threshold:int:2..40> -> 2 imi_cli_bandsteer_threshold
cmd config no bandsteer threshold -> 2 imi_cli_bandsteer_noThreshold
cmd config bandsteer gap <gap:int:1..8> -> 2 imi_cli_bandsteer_gap
cmd config no bandsteer gap -> 2 imi_cli_bandsteer_noGap
cmd config bandsteer max-reject <maxreject:int:0..100> -> 2 imi_cli_bandsteer_maxreject
cmd config no bandsteer max-reject -> 2 imi_cli_bandsteer_noMaxreject

cmd exec,enable,config show bandsteer -> 2 imi_cli_bandsteer_show
