# Run by ctest (through a test include file of orvane_test_program) before it runs anything: lists
# the GoogleTest program's tests and registers its ctest entries.
#
# A full run registers the program as a few shards, each one process running whole suites, so a
# test costs its work rather than a process and the set-up that test environments and suite
# fixtures share; the shards take even measured work (OrvaneTestCosts.txt), and a suite the table marks
# as waiting runs as an entry of its own, "<program>.<suite>". When ctest is given a name filter
# (-R, -E or -I), it registers one entry per suite instead, named "<program>.<suite>", so
# "ctest -R CArrayTest" runs that suite alone. Suites whose name ends in "FreshProcess" run one
# process per test in both cases, labelled "fresh-process".
#
# Inputs: ORVANE_TEST_PROGRAM (the executable), ORVANE_TEST_NAME (its target name),
# ORVANE_TEST_LABEL, ORVANE_TEST_WORKING_DIR, ORVANE_TEST_SHARDS (the most shards per program),
# ORVANE_TEST_WAITS (its tests mostly wait on real time).

if(NOT EXISTS "${ORVANE_TEST_PROGRAM}")
    add_test("${ORVANE_TEST_NAME}_NOT_BUILT" "${ORVANE_TEST_NAME}_NOT_BUILT")
    return()
endif()

# The listing is kept beside the program (the build writes it after linking) and made again when the
# program is newer.
include("${CMAKE_CURRENT_LIST_DIR}/OrvaneTestList.cmake")
if(ORVANE_TEST_LIST_ERROR)
    # Registered anyway: running it shows why the program cannot even list its tests.
    message(WARNING "${ORVANE_TEST_LIST_ERROR}")
    add_test("${ORVANE_TEST_NAME}" "${ORVANE_TEST_PROGRAM}")
    set_tests_properties("${ORVANE_TEST_NAME}" PROPERTIES LABELS "${ORVANE_TEST_LABEL}"
        WORKING_DIRECTORY "${ORVANE_TEST_WORKING_DIR}")
    return()
endif()
set(_list "${ORVANE_TEST_PROGRAM}.tests")

# Suites and their test counts, in the program's order; tests of fresh-process suites by name.
file(STRINGS "${_list}" _lines)
set(_suites "")
set(_fresh_tests "")
set(_total 0)
set(_suite "")
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(_suite "${CMAKE_MATCH_1}")
        list(APPEND _suites "${_suite}")
        set(_count_${_suite} 0)
    elseif(_suite AND _line MATCHES "^  ([^ ]+)")
        set(_test "${CMAKE_MATCH_1}")
        if(NOT _test MATCHES "^DISABLED_" AND NOT _suite MATCHES "^DISABLED_")
            math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
            if(_suite MATCHES "FreshProcess$")
                list(APPEND _fresh_tests "${_suite}.${_test}")
            else()
                math(EXPR _total "${_total} + 1")
            endif()
        endif()
    endif()
endforeach()

# Is ctest choosing tests by name? Its own command line says (Linux keeps it in /proc).
set(_by_suite FALSE)
if(EXISTS /proc/self/cmdline)
    file(STRINGS /proc/self/cmdline _arguments)
    foreach(_argument IN LISTS _arguments)
        if(_argument MATCHES "^(-R|-E|-I|--tests-regex|--exclude-regex|--tests-information)")
            set(_by_suite TRUE)
        endif()
    endforeach()
endif()

# llvmpipe compiles every shader it draws with through LLVM; with LLVM's optimisation passes that
# was most of the renderer's test time, since tests draw a few pixels with hundreds of shaders.
# Its rasteriser threads only cost here: the images are small and the other shards keep every
# core busy (about a tenth of the test phase's CPU time). Large allocations (llvmpipe's textures and
# buffers, zeroed when made) take transparent huge pages: one page fault instead of 512, and faults
# are the dearest thing on a virtual machine. For the same reason freed memory stays with the
# process for the next allocation: blocks up to 32 MB come from the heap instead of a mapping of
# their own, the heap grows 64 MB at a time and is never trimmed (about a fifth less CPU time for
# the drawing tests, a fifth more peak memory).
set(_malloc "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432")
string(APPEND _malloc ":glibc.malloc.trim_threshold=4294967296:glibc.malloc.top_pad=67108864")
set(_test_environment "GALLIVM_PERF=nopt;LP_NUM_THREADS=0;GLIBC_TUNABLES=${_malloc}")
set(_environment "${_test_environment}")

# What each suite costs: the CPU milliseconds of OrvaneTestCosts.txt, measured with every suite run alone
# (scripts/measure-test-costs.py). A suite the table does not name costs its tests at the mean of the
# program's measured tests outside the waiting suites (100 ms a test when none is measured). Counting tests instead put the client's
# end-to-end runs, its full-HD frames and its scene renders in one shard that took twice as long as the other.
set(_default_ms 100)
set(_measured_ms 0)
set(_measured_tests 0)
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/OrvaneTestCosts.txt")
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/OrvaneTestCosts.txt" _cost_lines REGEX "^${ORVANE_TEST_NAME} ")
    foreach(_line IN LISTS _cost_lines)
        # A line whose suite the program no longer has is passed over (the condition's variables are expanded
        # before its match, so the suite is tested apart).
        set(_suite "")
        if(_line MATCHES "^[^ ]+ ([^ ]+) ([0-9]+)(( [^ ]+)*)$")
            set(_suite "${CMAKE_MATCH_1}")
            set(_line_ms "${CMAKE_MATCH_2}")
            set(_line_marks "${CMAKE_MATCH_3}")
        endif()
        if(_suite AND DEFINED _count_${_suite})
            set(_ms_${_suite} ${_line_ms})
            string(REPLACE " " ";" _marks "${_line_marks}")
            foreach(_mark IN LISTS _marks)
                if(_mark STREQUAL "waits")
                    set(_waits_${_suite} TRUE)
                elseif(_mark MATCHES "^sets-up:(.+)$")
                    set(_sets_up_${_suite} "${CMAKE_MATCH_1}")
                elseif(_mark MATCHES "^needs:(.+)$")
                    set(_needs_${_suite} "${CMAKE_MATCH_1}")
                elseif(_mark MATCHES "^busy:([0-9]+)$")
                    set(_busy_${_suite} "${CMAKE_MATCH_1}")
                endif()
            endforeach()
            # The mean is the shared suites': a waiting suite's runs (a minute or two of the client's end to
            # end) made a test of a suite not in the table cost a second where the others' mean was a fifth.
            if(NOT _waits_${_suite})
                math(EXPR _measured_ms "${_measured_ms} + ${_ms_${_suite}}")
                math(EXPR _measured_tests "${_measured_tests} + ${_count_${_suite}}")
            endif()
        endif()
    endforeach()
endif()
if(_measured_tests GREATER 0)
    math(EXPR _default_ms "(${_measured_ms} + ${_measured_tests} - 1) / ${_measured_tests}")
endif()
foreach(_suite IN LISTS _suites)
    if(NOT DEFINED _ms_${_suite})
        math(EXPR _ms_${_suite} "${_count_${_suite}} * ${_default_ms}")
    endif()
endforeach()

# Without timings of an earlier run ctest starts the costliest entries first; an entry's cost is its
# milliseconds. Entries that mostly wait on real time start before all others: a program whose tests
# do (servers paced in real time on loopback), and a suite marked "waits" in the table (the client's
# end-to-end runs), which is an entry of its own. Their waits then overlap the other entries' work,
# where at the end of a run they kept one core of two idle for seconds.
set(_waits_offset 1000000000)
set(_cost_offset 0)
if(ORVANE_TEST_WAITS)
    set(_cost_offset ${_waits_offset})
endif()

# The share of a core an entry keeps busy, in percent: a whole core unless the table measured less ("busy:").
# scripts/test.sh gives ctest 100 "cpu" slots for each entry it would run at once, so that entries waiting on
# real time, a fifth of a core each, share one place instead of leaving cores idle; a plain ctest -j has no
# such slots and counts entries alone.
set(_entry_busy 100)

macro(_orvane_entry name cost)
    add_test("${name}" "${ORVANE_TEST_PROGRAM}" ${ARGN})
    math(EXPR _entry_cost "${cost} + ${_cost_offset}")
    set_tests_properties("${name}" PROPERTIES LABELS "${ORVANE_TEST_LABEL}"
        WORKING_DIRECTORY "${ORVANE_TEST_WORKING_DIR}" COST ${_entry_cost} ENVIRONMENT "${_environment}"
        RESOURCE_GROUPS "cpu:${_entry_busy}")
    # Sanitizer builds run several times slower: their entries get the longer time-out that
    # OrvaneSanitizers.cmake sets, which ctest's --timeout does not override.
    if(DEFINED ENV{ORVANE_SANITIZER_TEST_TIMEOUT})
        set_tests_properties("${name}" PROPERTIES TIMEOUT "$ENV{ORVANE_SANITIZER_TEST_TIMEOUT}")
    endif()
endmacro()

foreach(_test IN LISTS _fresh_tests)
    _orvane_entry("${ORVANE_TEST_NAME}.${_test}" ${_default_ms} "--gtest_filter=${_test}")
    set_tests_properties("${ORVANE_TEST_NAME}.${_test}" PROPERTIES LABELS "${ORVANE_TEST_LABEL};fresh-process")
endforeach()

# One suite as an entry of its own, at the share of a core the table measured for it.
macro(_orvane_suite_entry suite cost)
    if(_busy_${suite})
        set(_entry_busy ${_busy_${suite}})
    endif()
    _orvane_entry("${ORVANE_TEST_NAME}.${suite}" ${cost} "--gtest_filter=${suite}.*")
    set(_entry_busy 100)
endmacro()

if(_by_suite)
    foreach(_suite IN LISTS _suites)
        if(NOT _suite MATCHES "FreshProcess$" AND _count_${_suite} GREATER 0)
            _orvane_suite_entry(${_suite} ${_ms_${_suite}})
        endif()
    endforeach()
elseif(_total GREATER 0)
    # Suites that wait run alone, as the entry they would have when chosen by name.
    set(_sized "")
    set(_shared_tests 0)
    foreach(_suite IN LISTS _suites)
        if(_suite MATCHES "FreshProcess$" OR NOT _count_${_suite} GREATER 0)
            continue()
        endif()
        if(_waits_${_suite})
            # Its cost as a waiting program's, whatever the rest of its program does.
            math(EXPR _entry_ms "${_ms_${_suite}} + ${_waits_offset} - ${_cost_offset}")
            _orvane_suite_entry(${_suite} ${_entry_ms})
            # What one entry makes for others, made once per run before them: the others wait for it, and
            # fill their cache themselves when run alone. A run chosen by name leaves this out, so that it
            # runs only what it names.
            if(_sets_up_${_suite})
                set_tests_properties("${ORVANE_TEST_NAME}.${_suite}" PROPERTIES
                    FIXTURES_SETUP "${_sets_up_${_suite}}")
            endif()
            if(_needs_${_suite})
                set_tests_properties("${ORVANE_TEST_NAME}.${_suite}" PROPERTIES
                    FIXTURES_REQUIRED "${_needs_${_suite}}")
            endif()
        else()
            math(EXPR _key "1000000000 + ${_ms_${_suite}}")
            list(APPEND _sized "${_key} ${_suite}")
            math(EXPR _shared_tests "${_shared_tests} + ${_count_${_suite}}")
        endif()
    endforeach()
    # At least about 8 tests a shard, so a small program stays one process.
    math(EXPR _shards "(${_shared_tests} + 7) / 8")
    if(_shards GREATER ORVANE_TEST_SHARDS)
        set(_shards ${ORVANE_TEST_SHARDS})
    endif()
    if(_shards LESS 1)
        set(_shards 1)
    endif()
    # Whole suites go to a shard, the costliest first to the shard with the least work so far: a suite's
    # shared set-up and the shaders its tests draw with are then made once, not once per shard as when
    # GoogleTest deals out the tests one by one.
    list(SORT _sized COMPARE NATURAL ORDER DESCENDING)
    math(EXPR _last "${_shards} - 1")
    foreach(_index RANGE ${_last})
        set(_load_${_index} 0)
        set(_wall_${_index} 0)
        set(_filter_${_index} "")
    endforeach()
    foreach(_entry IN LISTS _sized)
        string(REGEX MATCH "^([0-9]+) (.*)$" _ignored "${_entry}")
        set(_suite "${CMAKE_MATCH_2}")
        set(_least 0)
        foreach(_index RANGE ${_last})
            if(_load_${_index} LESS _load_${_least})
                set(_least ${_index})
            endif()
        endforeach()
        math(EXPR _load_${_least} "${_load_${_least}} + ${_ms_${_suite}}")
        # A shard of a waiting program keeps a core busy for its suites' CPU time over their wall time.
        set(_suite_busy 100)
        if(ORVANE_TEST_WAITS AND _busy_${_suite})
            set(_suite_busy ${_busy_${_suite}})
        endif()
        math(EXPR _wall_${_least} "${_wall_${_least}} + ${_ms_${_suite}} * 100 / ${_suite_busy}")
        string(APPEND _filter_${_least} "${_suite}.*:")
    endforeach()
    foreach(_index RANGE ${_last})
        if(NOT _filter_${_index})
            continue()
        endif()
        string(REGEX REPLACE ":$" "" _filter_${_index} "${_filter_${_index}}")
        if(_wall_${_index} GREATER 0)
            math(EXPR _entry_busy "(${_load_${_index}} * 100 + ${_wall_${_index}} - 1) / ${_wall_${_index}}")
        endif()
        if(_entry_busy LESS 1)
            set(_entry_busy 1)
        endif()
        if(_shards EQUAL 1)
            _orvane_entry("${ORVANE_TEST_NAME}" ${_load_${_index}} "--gtest_filter=${_filter_${_index}}")
        else()
            math(EXPR _number "${_index} + 1")
            _orvane_entry("${ORVANE_TEST_NAME}-${_number}of${_shards}" ${_load_${_index}}
                "--gtest_filter=${_filter_${_index}}")
        endif()
        set(_entry_busy 100)
    endforeach()
endif()
