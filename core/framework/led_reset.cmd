# CLI commands of the LED, reboot, factory-reset and GPIO requests.
# (Format: see cli_core.cmd.)

help led-on           Turn on the system LED
nohelp led-on         Turn off the system LED
help no               Negate a command or set its defaults
help reboot           Reboot the system
help factory-reset    Restore the factory settings and reboot
help gpio-config      Assign the GPIO pins of the LEDs and keys
help led-red          Red LED
help led-green        Green LED
help led-yellow       Yellow LED
help key-reset        Reset key
help key-reboot       Reboot key
help all              All five pins at once: red, green, yellow LED, reset and reboot key
help led_red_pin      GPIO pin of the red LED (-1: not given)
help led_green_pin    GPIO pin of the green LED (-1: not given)
help led_yellow_pin   GPIO pin of the yellow LED (-1: not given)
help key_reset_pin    GPIO pin of the reset key (-1: not given)
help key_reboot_pin   GPIO pin of the reboot key (-1: not given)

# The configuration line "no led-on" replays through the first of these.
cmd config no led-on -> 2 imi_CliLedGreenSet enable=0
cmd config led-on -> 2 imi_CliLedGreenSet enable=1

cmd enable reboot now -> 2 imi_cli_rebootSys
cmd enable factory-reset -> 2 imi_cli_resetSys

# One pin at a time, or all five; pins not given are sent as -1.
cmd enable gpio-config led-red <led_red_pin:int:-1..255> -> 2 imi_cli_gpioConfig
cmd enable gpio-config led-green <led_green_pin:int:-1..255> -> 2 imi_cli_gpioConfig
cmd enable gpio-config led-yellow <led_yellow_pin:int:-1..255> -> 2 imi_cli_gpioConfig
cmd enable gpio-config key-reset <key_reset_pin:int:-1..255> -> 2 imi_cli_gpioConfig
cmd enable gpio-config key-reboot <key_reboot_pin:int:-1..255> -> 2 imi_cli_gpioConfig
cmd enable gpio-config all <led_red_pin:int:-1..255> <led_green_pin:int:-1..255> <led_yellow_pin:int:-1..255> <key_reset_pin:int:-1..255> <key_reboot_pin:int:-1..255> -> 2 imi_cli_gpioConfig
