# Lays out the stand-in TORVA's profile beside it: created when missing,
# otherwise only its version line follows the build, so the partner that
# KIRO registered there (TRVA / PM20) survives every build. Windows-1252 as
# TORVA's own profile; only ASCII is written here.
# Run with -DPROFILE=<trva.INI> -DVERSION=<major.minor>.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${PROFILE}")
    file(WRITE "${PROFILE}" "[About]\r\nVers=${VERSION}\r\n\r\n[TRVA]\r\nPM20=\r\n")
    return()
endif()
file(READ "${PROFILE}" _text)
string(REGEX REPLACE "(\n|^)Vers=[^\r\n]*" "\\1Vers=${VERSION}" _new "${_text}")
if(NOT _new STREQUAL _text)
    file(WRITE "${PROFILE}" "${_new}")
endif()
