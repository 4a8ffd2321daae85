# The day this build was made, as the window's date label shows it:
# "Jul 18, 2019", "Dec 2, 2026" (English month, day without a leading zero).
#
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is
# set, so a package build names the day of its sources and is reproducible;
# without it the date is the day of configuring. UTC either way, so two
# builders in different time zones get the same label.
#
# Also runs as a script, for the test of the format:
#   cmake -P cmake/BuildDate.cmake      prints the date
function(quillon_build_date out)
  string(TIMESTAMP date "%b %d, %Y" UTC)
  string(REGEX REPLACE " 0([1-9]), " " \\1, " date "${date}")
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillon_build_date(date)
  message("${date}")
endif()
