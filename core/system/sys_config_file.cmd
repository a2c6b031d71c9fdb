# CLI commands of the reboot and reset dialogues. (Format: see core/framework/cli_core.cmd.)

help reset            Remove the saved configuration and keys, then reboot
help now              At once, without questions

cmd enable reboot -> 2 imi_cli_reboot
cmd enable reset -> 2 imi_cli_reset
