# CLI commands of the MAC filter (configuration mode) and its show commands.
# List names are words or quoted texts; addresses aa:bb:cc:dd:ee:ff.
# (Format: see core/framework/cli_core.cmd.)

help mac-filter       MAC filter lists and their SSID bindings
nohelp mac-filter     Switch off, delete a list, an address or a binding
help mac-list         A named list of client addresses (32 characters kept)
help mac-rules        An address of the list
help association      Bind the list to an SSID
help modify           Replace the address by another
help rename           Give the list a new name
help clear            Delete every list
help maclistName      List name ("all": every list)
help macListName      List name ("++++": none)
help band             Band of the SSID's radio
help action           allow: only the listed clients; deny: all but the listed

# The producer's lines replay through these.
cmd config mac-filter enable -> 2 imi_Cli_MacFilterEnable enable=1
cmd config no mac-filter enable -> 2 imi_Cli_MacFilterEnable enable=0
cmd config mac-filter mac-list <maclistName:str> -> 2 imi_Cli_MacFilterAddMacList
cmd config mac-filter mac-list <maclistName:str> mac-rules <macAddr:mac> -> 2 imi_Cli_MacFilterMacListAddMacAddr
cmd config mac-filter mac-list <macListName:str> association <band:kw:2.4GHz,5GHz> <ssid:str> <action:kw:allow,deny> -> 2 imi_Cli_MacFilterAssociation
cmd config no mac-filter mac-list <maclistName:str> -> 2 imi_Cli_MacFilterDelMacList
cmd config mac-filter mac-list <oldmaclistName:str> rename <newmaclistName:str> -> 2 imi_Cli_MacFilterModifyMacList
cmd config no mac-filter mac-list <maclistName:str> mac-rules <macAddr:mac> -> 2 imi_Cli_MacFilterMacListDelMacAddr
cmd config mac-filter mac-list <maclistName:str> mac-rules <oldAddr:mac> modify <newAddr:mac> -> 2 imi_Cli_MacFilterMacListModifyMacAddr
cmd config no mac-filter mac-list <macListName:str> association <band:kw:2.4GHz,5GHz> <ssid:str> <action:kw:allow,deny> -> 2 imi_Cli_MacFilterUnassociation
cmd config mac-filter clear -> 2 imi_Cli_MacFilterCleanAllList

cmd exec,enable,config show mac-filter -> 2 imi_Cli_MacFilterShow
cmd exec,enable,config show mac-filter mac-list <maclistName:str> -> 2 imi_Cli_MacFilterMacListShow
