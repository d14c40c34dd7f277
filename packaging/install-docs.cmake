# Run at install time: the manual pages (made at build time in KORVEL_MAN_DIR)
# and the Debian changelog, compressed as Debian wants them (gzip -9n: no
# name, no time stamp, so the same input gives the same package). Needs
# KORVEL_SOURCE_DIR, KORVEL_PACKAGING_DIR, KORVEL_MAN_DIR, KORVEL_MAN_PAGES,
# KORVEL_WORK_DIR, KORVEL_PROJECT_VERSION and KORVEL_MAINTAINER.
include("${KORVEL_PACKAGING_DIR}/version.cmake")

function(korvel_gzip source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()

file(MAKE_DIRECTORY "${KORVEL_WORK_DIR}/man")
set(pages)
foreach(page ${KORVEL_MAN_PAGES})
  korvel_gzip("${KORVEL_MAN_DIR}/${page}.1" "${KORVEL_WORK_DIR}/man/${page}.1.gz")
  list(APPEND pages "${KORVEL_WORK_DIR}/man/${page}.1.gz")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE FILES ${pages})

# One entry for the version being packaged, dated by its commit.
korvel_package_version(version "${KORVEL_SOURCE_DIR}" "${KORVEL_PROJECT_VERSION}")
set(date "")
find_program(KORVEL_GIT git)
if(KORVEL_GIT AND EXISTS "${KORVEL_SOURCE_DIR}/.git")
  execute_process(COMMAND "${KORVEL_GIT}" -C "${KORVEL_SOURCE_DIR}" log -1 --format=%cD
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT date)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(WRITE "${KORVEL_WORK_DIR}/changelog"
     "korvel-qmt (${version}) stable; urgency=medium\n\n"
     "  * Package of korvel-qmt ${version}.\n"
     "  * The window, the command line and the unit simulator, with the desktop\n"
     "    entry, the serial-port rule, the manual pages and the completion.\n\n"
     " -- ${KORVEL_MAINTAINER}  ${date}\n")
korvel_gzip("${KORVEL_WORK_DIR}/changelog" "${KORVEL_WORK_DIR}/changelog.gz")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/korvel-qmt" TYPE FILE
     FILES "${KORVEL_WORK_DIR}/changelog.gz")
