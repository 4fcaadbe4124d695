# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): when tests were skipped because the
# corpus of real record files is absent, says so once, with their names and the remedy.
#   cmake -DLOG=<skip log> -DDIR=<configured corpus folder> -P corpus_notice.cmake
if(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" skipped)
file(REMOVE "${LOG}")
list(REMOVE_DUPLICATES skipped)
list(SORT skipped)
list(LENGTH skipped count)
if(count EQUAL 0)
  return()
endif()
if(DEFINED ENV{VESK_CORPUS} AND NOT "$ENV{VESK_CORPUS}" STREQUAL "")
  set(where "$ENV{VESK_CORPUS} (VESK_CORPUS)")
else()
  set(where "${DIR}")
endif()
list(JOIN skipped "\n  " names)
message("\nThe corpus of real record files was not found at ${where}, so these ${count} tests were "
        "skipped:\n  ${names}\nTo run them, set VESK_CORPUS to the corpus folder, or configure with "
        "-DVESK_CORPUS_DIR=<folder>.\n")
