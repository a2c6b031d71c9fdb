# Commands of the test module (tests only): a value, notes, a quoted text, a
# radio name and a question, each stored by the test module and printed back
# by its producer.
# The format is described in the CLI server's README.

help test       Test module settings
help value      A number the test module keeps
help note       A numbered note
help quote      A text the test module keeps, quoted
help notes      Fill in this many notes
help ask        Ask a yes/no question
help test-radio Test module settings of the radio
help name       Name of the radio
help no         Negate a command or set its defaults
help id         Number of the note
help text       Text of the note

cmd config test value <value:int:1..9999?imi_test_help_value> -> 6 imi_test_value_set
cmd config no test value -> 6 imi_test_value_no
cmd config test note <id:int:0..1000000> <text:line> -> 6 imi_test_note_set
cmd config test quote <quote:str> -> 6 imi_test_quote_set
cmd config no test quote -> 6 imi_test_quote_no
cmd config test notes <count:int:0..100000> -> 6 imi_test_notes_fill
cmd config,enable test ask -> 6 imi_test_ask
cmd radio test-radio name <name:str> -> 6 imi_test_radio_name
