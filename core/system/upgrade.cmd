# CLI commands of the firmware upgrade from a TFTP server. (Format: see core/framework/cli_core.cmd.)

help upgrade          Upgrade the firmware from a TFTP server
help firmware         The whole firmware image
help os-image         Only the OS image of a firmware image
help rootfs           Only the root file system of a firmware image
help app              Only the application partition of a firmware image
help tftp             Fetch the image from a TFTP server
help ip               Address of the TFTP server
help filename         Name of the image file on the server

cmd enable upgrade firmware tftp <ip:ip> <filename:str> -> 2 imi_CliFirmwareUpgrade
cmd enable upgrade os-image tftp <ip:ip> <filename:str> -> 2 imi_CliSystemUpgrade
cmd enable upgrade rootfs tftp <ip:ip> <filename:str> -> 2 imi_CliRootfsUpgrade
cmd enable upgrade app tftp <ip:ip> <filename:str> -> 2 imi_CliAppUpgrade
