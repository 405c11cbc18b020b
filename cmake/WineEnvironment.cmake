# The environment every Windows program the project runs under Wine starts in, as NAME=VALUE
# entries: the native tree's Wine tests (the Windows test programs and the Wine server through
# tests/windows/, the end-to-end tests and orvanta-host --wine through the harness's
# WineEnvironment(), whose list is generated from this one). Beside it, each sets WINEPREFIX as
# it needs.
#  - no debug chatter;
#  - no offer to install Mono or Gecko: none of the programs needs them, and the offer would
#    wait for a click;
#  - a UTF-8 locale: Wine reads the Linux command line and paths in the locale's encoding, so
#    that bytes given there reach the program as the Unicode text they encode, as a Windows
#    host's are (in the C locale, the default of a bare CI environment, Wine garbles every
#    non-ASCII argument and cannot open a program under a non-ASCII path).
set(ORVANTA_WINE_ENVIRONMENT
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "LANG=C.UTF-8"
  "LC_ALL=C.UTF-8")
