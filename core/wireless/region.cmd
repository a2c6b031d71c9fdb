# CLI commands of the regulatory region, in the configuration mode.
# (Format: see core/framework/cli_core.cmd.)

help wlan-country-code  Regulatory region of the radios
nohelp wlan-country-code  Return to the factory region
help country            Country: two-letter code (DE) or region number (276)

# The producer prints the two-letter code, or the number where the code names
# another region; the handler takes both.
cmd config wlan-country-code <country:str> -> 2 imi_cli_region_setcode
cmd config no wlan-country-code -> 2 imi_cli_region_resetcode
