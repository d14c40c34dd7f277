# The package version: from `git describe` in a clone, the project version
# otherwise. A Debian version without a revision takes no hyphen, so the tag
# "v1.2" described as "v1.2-5-gabc1234" gives "1.2+5.gabc1234"; before the
# first tag it is "1.1+git42.abc1234" (the commits so far and the commit).
function(korvel_package_version out source_dir project_version)
  set(version "${project_version}")
  find_program(KORVEL_GIT git)
  if(KORVEL_GIT AND EXISTS "${source_dir}/.git")
    execute_process(COMMAND "${KORVEL_GIT}" -C "${source_dir}" describe --tags --long --match "v[0-9]*"
                    OUTPUT_VARIABLE described RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND described MATCHES "^v([0-9][0-9A-Za-z.+~]*)-([0-9]+)-g([0-9a-f]+)$")
      if(CMAKE_MATCH_2 EQUAL 0)
        set(version "${CMAKE_MATCH_1}")
      else()
        set(version "${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3}")
      endif()
    else()
      execute_process(COMMAND "${KORVEL_GIT}" -C "${source_dir}" rev-list --count HEAD
                      OUTPUT_VARIABLE count RESULT_VARIABLE count_failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${KORVEL_GIT}" -C "${source_dir}" rev-parse --short=7 HEAD
                      OUTPUT_VARIABLE commit RESULT_VARIABLE commit_failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT count_failed AND NOT commit_failed AND count MATCHES "^[0-9]+$"
         AND commit MATCHES "^[0-9a-f]+$")
        set(version "${project_version}+git${count}.${commit}")
      endif()
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
