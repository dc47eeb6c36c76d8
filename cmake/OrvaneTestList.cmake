# Writes "<program>.tests", the GoogleTest program's --gtest_list_tests output, unless it is newer than the
# program. The build runs it right after linking a test program (cmake -P), while other build steps keep the
# cores busy; ctest's start-up (OrvaneTestEntries.cmake) then only reads the list, where it started every
# program in turn before running any test. A program that cannot list its tests leaves no list: ctest tries
# again and registers it anyway, so running it shows why.
#
# Inputs: ORVANE_TEST_PROGRAM (the executable), ORVANE_TEST_NAME (its target name), ORVANE_TEST_WORKING_DIR,
# and ORVANE_TEST_ENVIRONMENT (optional: a script setting the environment ctest gives the tests).
# Sets ORVANE_TEST_LIST_ERROR to the failure, or to an empty string.

if(ORVANE_TEST_ENVIRONMENT AND EXISTS "${ORVANE_TEST_ENVIRONMENT}")
    include("${ORVANE_TEST_ENVIRONMENT}")
endif()

set(ORVANE_TEST_LIST_ERROR "")
set(_list "${ORVANE_TEST_PROGRAM}.tests")
if(NOT EXISTS "${_list}" OR "${ORVANE_TEST_PROGRAM}" IS_NEWER_THAN "${_list}")
    execute_process(COMMAND "${ORVANE_TEST_PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${ORVANE_TEST_WORKING_DIR}" TIMEOUT 60
        OUTPUT_VARIABLE _output ERROR_VARIABLE _errors RESULT_VARIABLE _result)
    if(_result EQUAL 0)
        # Written aside and renamed, so a ctest starting meanwhile never reads half a list.
        file(WRITE "${_list}.part" "${_output}")
        file(RENAME "${_list}.part" "${_list}")
    else()
        file(REMOVE "${_list}")
        set(ORVANE_TEST_LIST_ERROR "${ORVANE_TEST_NAME} --gtest_list_tests failed (${_result}): ${_errors}")
    endif()
endif()
