# Lays the shipped printout templates into a runtime tree without losing the
# ones a user redesigned there: templates are user data. A shipped file is
# copied where the tree has none, where the tree's file is still the one
# shipped before (a copy of each is kept in RECORD), or always with
# RESET=ON (kiro_reset_printouts). Files of the tree that were never shipped
# (templates saved under new names) are left alone.
#
#   cmake -DSOURCE=<shipped folder> -DTARGET=<tree's folder> -DRECORD=<record folder> [-DRESET=ON] -P KeepPrintouts.cmake
foreach(var SOURCE TARGET RECORD)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "KeepPrintouts.cmake needs -D${var}=")
    endif()
endforeach()

# Trees laid out before the record was kept were overwritten on every build,
# so without a record there is no redesigned template to keep.
set(_first_time FALSE)
if(NOT IS_DIRECTORY "${RECORD}")
    set(_first_time TRUE)
endif()
file(MAKE_DIRECTORY "${TARGET}" "${RECORD}")

file(GLOB_RECURSE _shipped RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name IN LISTS _shipped)
    set(_src "${SOURCE}/${name}")
    set(_dst "${TARGET}/${name}")
    set(_rec "${RECORD}/${name}")
    set(_copy FALSE)
    if(RESET OR _first_time OR NOT EXISTS "${_dst}")
        set(_copy TRUE)
    else()
        file(SHA256 "${_dst}" _dst_hash)
        file(SHA256 "${_src}" _src_hash)
        set(_rec_hash "")
        if(EXISTS "${_rec}")
            file(SHA256 "${_rec}" _rec_hash)
        endif()
        if(_dst_hash STREQUAL _src_hash OR _dst_hash STREQUAL _rec_hash)
            set(_copy TRUE)
        endif()
    endif()
    if(_copy)
        configure_file("${_src}" "${_dst}" COPYONLY)
    else()
        message(STATUS "Keeping the redesigned ${_dst} (kiro_reset_printouts restores the shipped one)")
    endif()
    # The record follows what is shipped now: a template the user redesigned
    # stays theirs, one they left alone follows the next shipped version.
    configure_file("${_src}" "${_rec}" COPYONLY)
endforeach()
