# cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DOUTPUT=file.1 -P TgManPage.cmake
# A manual page made from the program's own --help and --version, so that the
# two never differ: the help text as it is printed (no-fill), its name and
# summary, and the version. Run at build time.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help: status ${rc}")
endif()
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR version STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --version: status ${rc}")
endif()

# Text for roff: backslashes and minus signs escaped (options stay ASCII to
# copy), a line that begins with a dot or an apostrophe kept as text.
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

roff_text(body "${help}")
roff_text(summary "${SUMMARY}")
roff_text(version_text "${version}")
string(TOUPPER "${NAME}" title)
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(WRITE "${OUTPUT}"
  ".\\\" Made from ${NAME} --help and --version; change the program's help, not this.\n"
  ".TH ${title} 1 \"${date}\" \"${version_text}\" \"User Commands\"\n"
  ".SH NAME\n${NAME} \\- ${summary}\n"
  ".SH DESCRIPTION\n.nf\n${body}.fi\n"
  ".SH VERSION\n${version_text}\n")
