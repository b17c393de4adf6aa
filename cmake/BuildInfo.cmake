# Who makes this build: shown in the About dialog. An empty value leaves its line out.
set(MIRVEL_MAKER_NAME "Mirvel" CACHE STRING "Maker's name shown in About")
set(MIRVEL_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address shown in About")
set(MIRVEL_WEBSITE "" CACHE STRING "Website shown in About")
set(MIRVEL_UPDATE_FEED "" CACHE STRING "Default address of the update feed; empty disables update checks")
