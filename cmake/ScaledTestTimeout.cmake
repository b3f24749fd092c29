# Included by ctest after a GoogleTest program's tests are listed: their TIMEOUT widens by the
# QUILLON_TEST_TIME_SCALE that ctest runs under (rounded up), as the tests' own bounds do.
# Expects quillon_timeout_program (whose <program>_TESTS list names the tests) and quillon_timeout.
set(quillon_timeout_scale "$ENV{QUILLON_TEST_TIME_SCALE}")
if(DEFINED ${quillon_timeout_program}_TESTS AND quillon_timeout_scale MATCHES "^([0-9]+)(\\.([0-9]*))?$")
  set(quillon_timeout_factor ${CMAKE_MATCH_1})
  if("${CMAKE_MATCH_3}" MATCHES "[1-9]")
    math(EXPR quillon_timeout_factor "${quillon_timeout_factor} + 1")
  endif()
  if(quillon_timeout_factor GREATER 1)
    math(EXPR quillon_timeout_scaled "${quillon_timeout} * ${quillon_timeout_factor}")
    set_tests_properties(${${quillon_timeout_program}_TESTS} PROPERTIES TIMEOUT ${quillon_timeout_scaled})
  endif()
endif()
