# The build's image conversion on a source that is not an image: it must
# fail with the file and the place, and leave no output to be embedded.
#   cmake -DTOOL=<quillon_image_bytes> -DWORK=<folder> -P image_bytes_refuses.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/131.hex "00A1B2C3\n")
file(REMOVE ${WORK}/131.bin)
execute_process(COMMAND ${TOOL} ${WORK}/131.hex ${WORK}/131.bin
  RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1")
endif()
if(NOT message MATCHES "131\\.hex: not a firmware image: offset 8: byte 0x0A is not a hexadecimal digit")
  message(FATAL_ERROR "unexpected message: ${message}")
endif()
if(EXISTS ${WORK}/131.bin OR EXISTS ${WORK}/131.bin.part)
  message(FATAL_ERROR "a refused source left an output file")
endif()
message(STATUS "refused as expected: ${message}")
