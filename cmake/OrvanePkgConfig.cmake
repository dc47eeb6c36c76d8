# orvane_pkg_modules(<name> <pkg-config modules...>) makes the imported target OrvanePkg::<name> (visible in
# every folder) from what pkg-config gives for the modules, and fails the configure when one is missing.
#
# pkg_check_modules runs pkg-config about twenty times a call (each list once plain and once --static, and
# every module's version, prefix and folders), a third of a clean configure; this runs it twice, and a
# configure of an existing build folder not at all (the answers are cached).
find_package(PkgConfig REQUIRED)

function(orvane_pkg_modules name)
    set(target OrvanePkg::${name})
    if(TARGET ${target})
        return()
    endif()
    set(key "${ARGN}")
    if(NOT ORVANE_PKG_${name}_KEY STREQUAL key)
        foreach(part cflags libs)
            execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --print-errors --short-errors --${part} ${ARGN}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "pkg-config cannot give the ${part} of ${ARGN}: ${errors}")
            endif()
            separate_arguments(output UNIX_COMMAND "${output}")
            set(ORVANE_PKG_${name}_${part} "${output}" CACHE INTERNAL "pkg-config --${part} ${ARGN}")
        endforeach()
        set(ORVANE_PKG_${name}_KEY "${key}" CACHE INTERNAL "Modules of OrvanePkg::${name}")
        message(STATUS "pkg-config: ${ARGN} for OrvanePkg::${name}")
    endif()

    set(includes ${ORVANE_PKG_${name}_cflags})
    list(FILTER includes INCLUDE REGEX "^-I.")
    list(TRANSFORM includes REPLACE "^-I" "")
    set(compile_options ${ORVANE_PKG_${name}_cflags})
    list(FILTER compile_options EXCLUDE REGEX "^-I.")
    set(directories ${ORVANE_PKG_${name}_libs})
    list(FILTER directories INCLUDE REGEX "^-L.")
    list(TRANSFORM directories REPLACE "^-L" "")
    set(libraries "")
    set(link_options "")
    foreach(flag IN LISTS ORVANE_PKG_${name}_libs)
        if(flag MATCHES "^-l(.+)$")
            # By its path, as pkg_check_modules does, so that a program links again when the library changes.
            set(library "${CMAKE_MATCH_1}")
            find_library(ORVANE_PKG_LIBRARY_${library} NAMES ${library} HINTS ${directories})
            if(ORVANE_PKG_LIBRARY_${library})
                list(APPEND libraries "${ORVANE_PKG_LIBRARY_${library}}")
            else()
                list(APPEND libraries "${flag}")
            endif()
        elseif(NOT flag MATCHES "^-L")
            list(APPEND link_options "${flag}")
        endif()
    endforeach()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    # Imported include folders are system folders, so the packages' headers raise no warnings.
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${includes}"
        INTERFACE_COMPILE_OPTIONS "${compile_options}"
        INTERFACE_LINK_DIRECTORIES "${directories}"
        INTERFACE_LINK_LIBRARIES "${libraries}"
        INTERFACE_LINK_OPTIONS "${link_options}")
endfunction()

# orvane_pkg_variable(<variable> <module> <name>): a variable of a module's .pc file, cached.
function(orvane_pkg_variable variable module name)
    set(cached ORVANE_PKG_VARIABLE_${module}_${name})
    if(NOT DEFINED ${cached})
        execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=${name} ${module}
            OUTPUT_VARIABLE output RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "pkg-config cannot give the variable ${name} of ${module}")
        endif()
        set(${cached} "${output}" CACHE INTERNAL "pkg-config --variable=${name} ${module}")
    endif()
    set(${variable} "${${cached}}" PARENT_SCOPE)
endfunction()
