# orvane_module(<target> [DEPS <targets...>] [PACKAGES <imported targets...>] [TEST_LINE_TABLES <regular expressions...>]
#               [TEST_WAITS] [COLD] [COLD_SOURCES <regular expressions...>])
#
# Builds one static library from every .cpp under the calling folder, except Tests/, Benchmarks/
# and TestSupport/. Tests/*.cpp become <target>Tests (GoogleTest, registered with ctest) and
# Benchmarks/*.cpp become <target>Benchmarks (built, never run by ctest). TestSupport/*.cpp become
# <target>TestSupport: test doubles other modules' tests link (TEST_DEPS), never shipped code.
# COLD_SOURCES picks the files of an optimised module (paths under its folder matching any of the expressions)
# that compile as the COLD modules do, in a unity batch of their own whose objects join the library.
# TEST_LINE_TABLES picks the test files (paths under Tests/) whose stack walks read their own file and line back:
# they keep line tables when test code goes without (ORVANE_TEST_DEBUG_INFO=none), in a unity batch of their own
# whose objects join the test program, and the module's cold code keeps its line tables too.
# Headers are included from the repository root's Engine/ folder ("IKernel/Types/CArray.h")
# or from the root itself ("Platform/Win32/...", "Common/...").
#
# Test programs get the header "OrvaneTestPaths.h" defining ORVANE_SOURCE_DIR (the repository
# root) and ORVANE_TEST_DIR (the module's Tests folder), plus any NAME=value of TEST_PATHS
# (generator expressions allowed). Paths live in that header rather than on the command line so
# that a clone in another folder compiles to the same command lines and ccache reuses the objects.
#
# Every executable made here carries the project version note (OrvaneVersion.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/OrvaneVersion.cmake)

# At most this many ctest shards per test program (OrvaneTestEntries.cmake); scripts/test.sh sets
# it to its JOBS.
cmake_host_system_information(RESULT ORVANE_PROCESSORS QUERY NUMBER_OF_LOGICAL_CORES)
set(ORVANE_TEST_SHARDS ${ORVANE_PROCESSORS} CACHE STRING "Most ctest shards per test program")
set(ORVANE_TEST_ENTRIES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvaneTestEntries.cmake)
set(ORVANE_TEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvaneTestList.cmake)

# Registers a GoogleTest program with ctest through OrvaneTestEntries.cmake, which ctest runs
# when it starts: a few shards per program, or one entry per suite when ctest filters by name.
# `waits` marks a program whose tests mostly wait on real time: its entries start first.
function(orvane_test_entries program label waits)
    set(entries ${CMAKE_CURRENT_BINARY_DIR}/${program}Entries.cmake)
    file(GENERATE OUTPUT ${entries} CONTENT
"set(ORVANE_TEST_PROGRAM \"$<TARGET_FILE:${program}>\")
set(ORVANE_TEST_NAME \"${program}\")
set(ORVANE_TEST_LABEL \"${label}\")
set(ORVANE_TEST_WORKING_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(ORVANE_TEST_SHARDS ${ORVANE_TEST_SHARDS})
set(ORVANE_TEST_WAITS ${waits})
include(\"${ORVANE_TEST_ENTRIES_SCRIPT}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${entries})
    # The test list is made as soon as the program is linked, beside the rest of the build, rather than
    # by ctest's start-up one program after another (OrvaneTestList.cmake).
    # A sanitizer build lists them with the options ctest gives its tests.
    set(environment "")
    if(ORVANE_SANITIZE)
        set(environment -DORVANE_TEST_ENVIRONMENT=${CMAKE_BINARY_DIR}/OrvaneSanitizerEnvironment.cmake)
    endif()
    add_custom_command(TARGET ${program} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DORVANE_TEST_PROGRAM=$<TARGET_FILE:${program}> -DORVANE_TEST_NAME=${program}
            -DORVANE_TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} ${environment} -P ${ORVANE_TEST_LIST_SCRIPT}
        VERBATIM)
endfunction()

# orvane_test_runs(<test program> <targets...>): programs and libraries a test program runs or loads. With Ninja
# they are built before the test program links rather than before it compiles: a test batch then compiles beside
# the libraries, where it waited for every library under those programs and linked last, alone on a 2-core build.
# A custom target stands for the targets it depends on (the test mods). A target of a folder added later is looked
# at again once every folder is added (the folders' order is free).
function(orvane_test_runs program)
    if(CMAKE_GENERATOR MATCHES "Ninja")
        foreach(target IN LISTS ARGN)
            set(type "")
            if(TARGET ${target})
                get_target_property(type ${target} TYPE)
            elseif(NOT ORVANE_TEST_RUNS_DEFERRED)
                # A deferred call reads its arguments' variables when it runs: they are written out now.
                cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL orvane_test_runs_deferred [[${program}]] [[${target}]])")
                continue()
            endif()
            if(type STREQUAL "UTILITY")
                get_target_property(parts ${target} MANUALLY_ADDED_DEPENDENCIES)
                orvane_test_runs(${program} ${parts})
            else()
                set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${target}>)
            endif()
        endforeach()
    else()
        add_dependencies(${program} ${ARGN})
    endif()
endfunction()
function(orvane_test_runs_deferred)
    set(ORVANE_TEST_RUNS_DEFERRED ON)
    orvane_test_runs(${ARGN})
endfunction()

# Test code, its precompiled header and test support compile unoptimised: optimising them was about a
# third of compiling a unity batch of tests, and the libraries they drive keep their optimisation.
# GCC's collector starts at a 128 MB heap; a test batch starts with the 123 MB precompiled header
# and collected again and again, 5-9 % of its compile time, so it starts at 512 MB (about 200 MB
# more at the peak of the largest batch; nothing changes in the output).
set(ORVANE_TEST_COMPILE_OPTIONS -O0)
# Test code without line tables (scripts/test.sh) compiles in about an eighth less time; the libraries keep
# theirs, and the test files that read their own file and line back keep them (TEST_LINE_TABLES).
set(ORVANE_TEST_DEBUG_OPTIONS "")
if(ORVANE_TEST_DEBUG_INFO STREQUAL "none")
    set(ORVANE_TEST_DEBUG_OPTIONS -g0)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND ORVANE_TEST_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=524288>)
endif()

# Precompiled headers, each made once per build and reused by every target of its kind (orvane_pch_host):
# the standard headers most files include, which every unity batch parsed again (about a tenth of a
# library batch), and for test programs GoogleTest and GoogleMock (about a quarter of a test batch).
# A header's reuser must compile with the host's code-generation flags (-fPIC or -fPIE, optimisation,
# sanitizers), so each kind has a host of its own.
set(ORVANE_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <iterator> <limits> <map> <memory> <mutex> <optional>
    <random> <set> <sstream> <string> <thread> <unordered_map> <utility> <vector>)

# orvane_pch_host(<host> EXECUTABLE|OBJECT [OPTIONS <compile options...>] [LINK <targets...>] [HEADERS <headers...>])
# makes the target whose precompiled header (ORVANE_PCH_HEADERS and HEADERS) others reuse; an executable host
# compiles as programs do (-fPIE), an object library as libraries do (-fPIC).
function(orvane_pch_host host kind)
    cmake_parse_arguments(ARG "" "" "OPTIONS;LINK;HEADERS" ${ARGN})
    if(kind STREQUAL "EXECUTABLE")
        add_executable(${host} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OrvanePchHost.cpp)
    else()
        add_library(${host} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OrvanePchHost.cpp)
    endif()
    target_link_libraries(${host} PRIVATE ${ARG_LINK} Threads::Threads)
    target_compile_options(${host} PRIVATE ${ARG_OPTIONS})
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Without a time stamp in the header, ccache can cache the batches that use it.
        target_compile_options(${host} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>)
    endif()
    target_precompile_headers(${host} PRIVATE ${ARG_HEADERS} ${ORVANE_PCH_HEADERS})
endfunction()

# Libraries compile with the build's own flags; test programs unoptimised, as their own code does.
if(NOT TARGET OrvaneLibraryPch)
    orvane_pch_host(OrvaneLibraryPch OBJECT)
endif()
if(NOT ORVANE_OPTIMIZE_COLD STREQUAL "" AND NOT TARGET OrvaneColdLibraryPch)
    orvane_pch_host(OrvaneColdLibraryPch OBJECT OPTIONS -O${ORVANE_OPTIMIZE_COLD})
endif()

# orvane_cold_library(<target> [LINE_TABLES]): a library of code the tests and the game spend almost no time in (the
# client's and the server's game logic, the GUI, the platform layers) compiles at ORVANE_OPTIMIZE_COLD when that is
# set. With ORVANE_COLD_DEBUG_INFO=none (the test command) it also goes without line tables, about an eighth of
# its compile time: a stack walk still names its functions. LINE_TABLES keeps them for code whose tests read its
# own lines back (the kernel's stack walks and crash reports).
function(orvane_cold_library target)
    cmake_parse_arguments(ARG "LINE_TABLES" "" "" ${ARGN})
    if(NOT ORVANE_OPTIMIZE_COLD STREQUAL "")
        target_compile_options(${target} PRIVATE -O${ORVANE_OPTIMIZE_COLD})
        if(ORVANE_COLD_DEBUG_INFO STREQUAL "none" AND NOT ARG_LINE_TABLES)
            target_compile_options(${target} PRIVATE -g0)
        endif()
        target_precompile_headers(${target} REUSE_FROM OrvaneColdLibraryPch)
    endif()
endfunction()
# The kernel's headers that most test programs include (strings, arrays, maths, patterns, the log, files and
# images; each in 20 or more of the build's unity batches) join the test programs' header too: a test batch
# parsed them again, about a twelfth of its compile time (the game model's tests 19.7 -> 18.2 CPU-s). Editing
# one of them rebuilds every test program, as it did for most of them anyway. The libraries' headers keep only
# the standard ones: a library batch took as long either way.
set(ORVANE_TEST_PCH_KERNEL_HEADERS Debugging/CException.h Debugging/CLog.h Debugging/SourceFile.h Entities/CEntity.h
    IKernel.h Maths/2D/SVec2DD.h Maths/2D/SVec2DF.h Maths/3D/SBox3DD.h Maths/3D/SBox3DF.h Maths/3D/SMatrix44D.h
    Maths/3D/SMatrix44F.h Maths/3D/SPlane3DD.h Maths/3D/SQuaternionF.h Maths/3D/SRay3DD.h Maths/3D/SRay3DF.h
    Maths/3D/SSphere3DD.h Maths/3D/SSphere3DF.h Maths/3D/SVec3DD.h Maths/3D/SVec3DF.h Maths/3D/SVec4DD.h
    Maths/3D/SVec4DF.h Maths/3D/SVec4DI.h Maths/SColorB.h Maths/SColorF.h Patterns/CFuture.h Patterns/CFutureState.h
    Patterns/CManaged.h Patterns/CManager.h Patterns/CNameManager.h Patterns/CNamed.h Patterns/CRefPtr.h
    Patterns/CReferenced.h Patterns/CWeakPtr.h Resources/CResourceLocation.h Resources/CStream.h
    Resources/CXMLNode.h Resources/Images/C2DImage.h Resources/Images/CImage.h Resources/Images/CPixelFormat.h
    Resources/Images/NvFilter.h Resources/Images/SDDSHeader.h System/CEngineModuleInstance.h System/CFileUtils.h
    System/CSpinLock.h System/CSpinLockGuard.h System/CThread.h System/CTimer.h System/CWaitHandle.h
    System/IWaitable.h System/TIterationContinueState.h Types/CArray.h Types/CList.h Types/CNameTag.h Types/CPool.h
    Types/CString.h Types/CUtf16String.h Types/SNamedValue.h)
list(TRANSFORM ORVANE_TEST_PCH_KERNEL_HEADERS PREPEND "\"IKernel/")
list(TRANSFORM ORVANE_TEST_PCH_KERNEL_HEADERS APPEND "\"")
# The headers that eight or more of the test programs and test support libraries include beyond those (the
# recording renderer and the renderer's resources, the Direct3D 11 back end's test set-up, the test physics,
# the scene, the window layer, the kernel's test helpers): each of those batches parsed them again. Headers
# that read a target's own definitions (OrvaneTestPaths.h, ODE's precision) stay out, and so do helpers with
# catch-all templates (messageOf), which would outbid a test file's own overload in every test program.
set(ORVANE_TEST_PCH_SHARED_HEADERS
    IDX11Renderer/3DRenderer/CDX11Renderer.h IDX11Renderer/TestSupport/DX11TestSupport.h IKernel/Entities/CEntityManager.h
    IKernel/Maths/3D/CBoxVolume.h IKernel/Maths/3D/CSphereVolume.h IKernel/Resources/CFileResourceLocation.h
    IKernel/Resources/CMemoryStream.h IKernel/Resources/CResourceLocationManager.h IKernel/Resources/CXML.h
    IKernel/Resources/Images/CImageManager.h IKernel/Tests/ChildEnvironment.h IKernel/Tests/LogCapture.h
    IKernel/Types/CStack.h IKernel/Types/CStringWriter.h IPhysics/Mesh/CCollisionMesh.h
    IPhysics/TestSupport/CTestPhysics.h IRenderer/3DRenderer/CTextureManager.h
    IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h IRenderer/3DRenderer/Materials/CMaterialNodeLink.h
    IRenderer/TestSupport/CRecordingRenderer.h IRenderer/Windows/WindowEvents.h
    ISceneGraph/CScene.h ISceneGraph/Nodes/CTransformNode.h Platform/D3D11/CViews.h Platform/Window/CWindowLayer.h
    Platform/Window/TestSupport/CXvfbServer.h)
list(TRANSFORM ORVANE_TEST_PCH_SHARED_HEADERS PREPEND "\"")
list(TRANSFORM ORVANE_TEST_PCH_SHARED_HEADERS APPEND "\"")
if(ORVANE_BUILD_TESTS AND NOT TARGET OrvaneTestPch)
    orvane_pch_host(OrvaneTestPch EXECUTABLE OPTIONS ${ORVANE_TEST_COMPILE_OPTIONS} ${ORVANE_TEST_DEBUG_OPTIONS}
        LINK GTest::gtest GTest::gmock HEADERS <gtest/gtest.h> <gmock/gmock.h> <cstdarg> <deque> <unordered_set>
        <fcntl.h> <spawn.h> ${ORVANE_TEST_PCH_KERNEL_HEADERS} ${ORVANE_TEST_PCH_SHARED_HEADERS})
    target_include_directories(OrvaneTestPch PRIVATE ${CMAKE_SOURCE_DIR}/Engine ${CMAKE_SOURCE_DIR})
endif()

# Splits a target's C++ sources into the fewest unity batches of at most `limit` files, of even
# size: 40 files at 32 make batches of 20 and 20, not 32 and 8.
function(orvane_unity_batches target limit sources)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(ORVANE_UNITY_BATCH GREATER 0 AND count GREATER 0)
        math(EXPR batches "(${count} + ${limit} - 1) / ${limit}")
        math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
        set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
    endif()
endfunction()

# orvane_take_sources(<list> <taken> <folder> <regular expressions...>) moves the files of <list> whose paths under
# <folder> match any of the expressions to <taken>.
function(orvane_take_sources list taken folder)
    list(JOIN ARGN "|" pattern)
    set(kept "")
    set(picked "")
    foreach(source IN LISTS ${list})
        file(RELATIVE_PATH relative ${folder} ${source})
        if(relative MATCHES "^(${pattern})$")
            list(APPEND picked ${source})
        else()
            list(APPEND kept ${source})
        endif()
    endforeach()
    set(${list} "${kept}" PARENT_SCOPE)
    set(${taken} "${picked}" PARENT_SCOPE)
endfunction()

function(orvane_module target)
    cmake_parse_arguments(ARG "TEST_WAITS;COLD" "" "DEPS;PACKAGES;TEST_DEPS;TEST_PATHS;FUZZ_DEPS;COLD_SOURCES;TEST_LINE_TABLES" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(FILTER sources EXCLUDE REGEX "^${dir}/(Tests|Benchmarks|TestSupport|Fuzz|Tools)/")
    list(FILTER sources EXCLUDE REGEX "^${dir}/.*/(Tests|Benchmarks|TestSupport|Fuzz|Tools)/")
    set(cold_sources "")
    # A module whose tests read their own lines back keeps line tables in its cold code too.
    set(cold_lines "")
    if(ARG_TEST_LINE_TABLES)
        set(cold_lines LINE_TABLES)
    endif()
    if(ARG_COLD_SOURCES AND NOT ARG_COLD AND NOT ORVANE_OPTIMIZE_COLD STREQUAL "")
        orvane_take_sources(sources cold_sources ${dir} ${ARG_COLD_SOURCES})
    endif()
    add_library(${target} STATIC ${sources})
    orvane_unity_batches(${target} ${ORVANE_UNITY_BATCH} "${sources}")
    if(cold_sources)
        add_library(${target}Cold OBJECT ${cold_sources})
        orvane_unity_batches(${target}Cold ${ORVANE_UNITY_BATCH} "${cold_sources}")
        orvane_cold_library(${target}Cold ${cold_lines})
        target_include_directories(${target}Cold PRIVATE ${CMAKE_SOURCE_DIR}/Engine ${CMAKE_SOURCE_DIR})
        target_link_libraries(${target}Cold PRIVATE ${ARG_DEPS} ${ARG_PACKAGES} Threads::Threads)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}Cold>)
    endif()
    if(ARG_COLD AND NOT ORVANE_OPTIMIZE_COLD STREQUAL "")
        orvane_cold_library(${target} ${cold_lines})
    else()
        target_precompile_headers(${target} REUSE_FROM OrvaneLibraryPch)
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/Engine ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PACKAGES} Threads::Threads)

    set(support "")
    if(ORVANE_BUILD_TESTS)
        file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${dir}/TestSupport/*.cpp)
        if(support_sources)
            set(support ${target}TestSupport)
            add_library(${support} STATIC ${support_sources})
            target_link_libraries(${support} PUBLIC ${target} GTest::gtest GTest::gmock)
            target_compile_options(${support} PRIVATE ${ORVANE_TEST_COMPILE_OPTIONS} ${ORVANE_TEST_DEBUG_OPTIONS})
            orvane_unity_batches(${support} ${ORVANE_UNITY_BATCH} "${support_sources}")
            # Test support only ever links into programs (tests, benchmarks, fuzz targets), so it compiles as
            # they do (-fPIE) and reuses their precompiled header with GoogleTest and GoogleMock: parsing
            # those again was about half of compiling a test support batch.
            set_target_properties(${support} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
            target_compile_options(${support} PRIVATE -fPIE)
            target_precompile_headers(${support} REUSE_FROM OrvaneTestPch)
        endif()
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
        # Line tables cost a test batch about a sixth of its compile time (the kernel's 20.5 -> 17.8 CPU-s), so
        # only the files that read their own lines back keep them.
        set(line_tests "")
        if(ARG_TEST_LINE_TABLES AND ORVANE_TEST_DEBUG_OPTIONS)
            orvane_take_sources(tests line_tests ${dir}/Tests ${ARG_TEST_LINE_TABLES})
        endif()
        if(tests)
            add_executable(${target}Tests ${tests})
            orvane_version_note(${target}Tests)
            target_link_libraries(${target}Tests PRIVATE ${target} ${support} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
            set(paths "#pragma once\n#define ORVANE_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"\n")
            string(APPEND paths "#define ORVANE_TEST_DIR \"${dir}/Tests\"\n")
            foreach(entry IN LISTS ARG_TEST_PATHS)
                string(REGEX REPLACE "=.*$" "" name "${entry}")
                string(REGEX REPLACE "^[^=]*=" "" value "${entry}")
                string(APPEND paths "#define ${name} \"${value}\"\n")
            endforeach()
            file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}TestPaths/OrvaneTestPaths.h CONTENT "${paths}")
            target_include_directories(${target}Tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}TestPaths)
            target_compile_options(${target}Tests PRIVATE ${ORVANE_TEST_COMPILE_OPTIONS} ${ORVANE_TEST_DEBUG_OPTIONS})
            if(line_tests)
                # Compiled as the test program's own files are (-fPIE, its precompiled header), with line tables.
                add_library(${target}TestsLines OBJECT ${line_tests})
                orvane_unity_batches(${target}TestsLines ${ORVANE_UNITY_TEST_BATCH} "${line_tests}")
                target_link_libraries(${target}TestsLines PRIVATE ${target} ${support} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock)
                target_include_directories(${target}TestsLines PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}TestPaths)
                target_compile_options(${target}TestsLines PRIVATE ${ORVANE_TEST_COMPILE_OPTIONS} -fPIE)
                set_target_properties(${target}TestsLines PROPERTIES POSITION_INDEPENDENT_CODE OFF)
                target_precompile_headers(${target}TestsLines REUSE_FROM OrvaneTestPch)
                target_sources(${target}Tests PRIVATE $<TARGET_OBJECTS:${target}TestsLines>)
            endif()
            # Unoptimised, a test batch spends more of its time parsing headers than generating code,
            # so test programs take larger batches.
            orvane_unity_batches(${target}Tests ${ORVANE_UNITY_TEST_BATCH} "${tests}")
            target_precompile_headers(${target}Tests REUSE_FROM OrvaneTestPch)
            orvane_test_entries(${target}Tests ${target} ${ARG_TEST_WAITS})
        endif()
    endif()

    if(ORVANE_BUILD_BENCHMARKS)
        file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${dir}/Benchmarks/*.cpp)
        if(benches)
            add_executable(${target}Benchmarks ${benches})
            orvane_version_note(${target}Benchmarks)
            target_link_libraries(${target}Benchmarks PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
        endif()
    endif()

    # Fuzz/<Name>.cpp become libFuzzer programs <Name> in a build with ORVANE_SANITIZE holding fuzzer-no-link.
    # A reader that needs a world (an application, a game) links what builds it: FUZZ_DEPS, usually the
    # test-support libraries, which exist only with the tests.
    if(ORVANE_SANITIZE MATCHES "fuzzer-no-link")
        if(ARG_FUZZ_DEPS AND NOT ORVANE_BUILD_TESTS)
            message(FATAL_ERROR "The fuzz targets of ${target} link test support: configure with ORVANE_BUILD_TESTS=ON")
        endif()
        file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/Fuzz/*.cpp)
        foreach(fuzzer IN LISTS fuzzers)
            get_filename_component(name ${fuzzer} NAME_WE)
            add_executable(${name} ${fuzzer})
            target_link_libraries(${name} PRIVATE ${target} ${ARG_FUZZ_DEPS})
            target_link_options(${name} PRIVATE -fsanitize=fuzzer)
            # A world made from the source tree's data finds it as the tests do.
            if(TARGET ${target}Tests)
                target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}TestPaths)
            endif()
        endforeach()
    endif()
endfunction()

# orvane_pch_everywhere(): every C++ target that has no precompiled header yet (programs, shared libraries and
# static libraries made outside orvane_module) reuses the libraries' one: parsing the standard headers again was
# about a third of compiling each of them. Programs compile position-independent code (-fPIC) as the
# libraries do, which the header requires; they link as position-independent executables all the same.
# Their own code is an entry point, a tool or a test's helper that the libraries do the work for, so it compiles
# as the cold modules do (the data tools ran in 0.03 CPU-s); benchmarks keep the libraries' optimisation.
# Called once, after every module is added.
function(orvane_pch_everywhere)
    set(dirs ${CMAKE_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
                continue()
            endif()
            get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
            get_target_property(headers ${target} PRECOMPILE_HEADERS)
            get_target_property(sources ${target} SOURCES)
            list(FILTER sources INCLUDE REGEX "\\.cpp$")
            if(reuse OR headers OR NOT sources)
                continue()
            endif()
            if(NOT ORVANE_OPTIMIZE_COLD STREQUAL "" AND NOT target MATCHES "Benchmarks$")
                orvane_cold_library(${target})
            else()
                target_precompile_headers(${target} REUSE_FROM OrvaneLibraryPch)
            endif()
            if(type STREQUAL "EXECUTABLE")
                set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
                target_compile_options(${target} PRIVATE -fPIC)
            endif()
        endforeach()
    endwhile()
endfunction()
