# Finds a file of an installed Debian package by what its path ends with, from
# the package's own list of files (dpkg -L), so that no path of a package's
# layout is written into the build: the first that matches and exists.
#
#   tsr_package_file(VARIABLE PACKAGE ENDING)
function(tsr_package_file variable package ending)
    execute_process(COMMAND dpkg -L ${package} OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "The package ${package} is not installed: scripts/setup.sh installs it")
    endif()

    string(REPLACE "\n" ";" listed "${listed}")
    foreach(path IN LISTS listed)
        string(LENGTH "${path}" length)
        string(LENGTH "${ending}" endingLength)
        if(length LESS endingLength)
            continue()
        endif()
        math(EXPR start "${length} - ${endingLength}")
        string(SUBSTRING "${path}" ${start} -1 tail)
        if(tail STREQUAL ending AND NOT IS_DIRECTORY "${path}" AND EXISTS "${path}")
            set(${variable} "${path}" PARENT_SCOPE)
            return()
        endif()
    endforeach()

    message(FATAL_ERROR "The package ${package} has no file ending in ${ending}")
endfunction()
