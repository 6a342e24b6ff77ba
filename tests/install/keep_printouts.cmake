# Rebuilding keeps redesigned printout templates and kiro_reset_printouts
# restores them: the rules of resources/KeepPrintouts.cmake on a scratch tree.
#   cmake -DSCRIPT=<KeepPrintouts.cmake> -DWORK=<scratch folder> -P keep_printouts.cmake
file(REMOVE_RECURSE "${WORK}")
set(shipped "${WORK}/shipped")
set(tree "${WORK}/bin/Printouts")
set(record "${WORK}/record")

function(lay_out)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${shipped} -DTARGET=${tree} -DRECORD=${record} ${ARGN}
        -P ${SCRIPT} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "laying out failed: ${rc}")
    endif()
endfunction()

function(expect file text)
    file(READ "${tree}/${file}" got)
    if(NOT got STREQUAL text)
        message(FATAL_ERROR "${file}: expected '${text}', found '${got}'")
    endif()
endfunction()

# A tree laid out before the record existed was overwritten on every build.
file(WRITE "${shipped}/DetQuot.QR2" "v1 detailed")
file(WRITE "${shipped}/Curve.QR2" "v1 curve")
file(WRITE "${tree}/DetQuot.QR2" "older build")
lay_out()
expect(DetQuot.QR2 "v1 detailed")
expect(Curve.QR2 "v1 curve")

# The user redesigns one, saves another under a new name, deletes a third.
file(WRITE "${tree}/DetQuot.QR2" "redesigned")
file(WRITE "${tree}/DetQuotMine.QR2" "mine")
file(REMOVE "${tree}/Curve.QR2")
file(WRITE "${shipped}/DetQuot.QR2" "v2 detailed")
file(WRITE "${shipped}/Curve.QR2" "v2 curve")
file(WRITE "${shipped}/TechData.QR2" "v2 technical")
lay_out()
expect(DetQuot.QR2 "redesigned")
expect(DetQuotMine.QR2 "mine")
expect(Curve.QR2 "v2 curve")
expect(TechData.QR2 "v2 technical")

# One left alone follows the next shipped version; the redesigned one stays.
file(WRITE "${shipped}/TechData.QR2" "v3 technical")
file(WRITE "${shipped}/DetQuot.QR2" "v3 detailed")
lay_out()
expect(TechData.QR2 "v3 technical")
expect(DetQuot.QR2 "redesigned")

# The reset restores every shipped one and leaves the user's own names.
lay_out(-DRESET=ON)
expect(DetQuot.QR2 "v3 detailed")
expect(DetQuotMine.QR2 "mine")
file(REMOVE_RECURSE "${WORK}")
