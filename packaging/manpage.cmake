# Makes a program's manual page from its own --help text, so the page never says other than
# the program does:
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=v -DPACKAGE=kmx-x -DOUT=file.1.gz
#         -P manpage.cmake
execute_process(COMMAND ${PROGRAM} --help
                OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}: ${help_err}")
endif()
string(APPEND help "${help_err}")
# The program may name itself by the path it was started from.
get_filename_component(dir ${PROGRAM} DIRECTORY)
string(REPLACE "${dir}/" "" help "${help}")
string(REPLACE "./${NAME}" "${NAME}" help "${help}")
# roff: a backslash is written \e; a line starting with . or ' is protected with \&.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" name_roff "${NAME}")
string(TOUPPER "${NAME}" upper)
set(page ".TH ${upper} 1 \"\" \"${NAME} ${VERSION}\" \"Velmora KMX\"
.SH NAME
${name_roff} \\- ${SUMMARY}
.SH SYNOPSIS
.B ${name_roff}
.RB [ \\-\\-help | \\-\\-version ]
.SH DESCRIPTION
What the program prints for
.BR \\-\\-help :
.PP
.nf
${help}.fi
.SH SEE ALSO
/usr/share/doc/${PACKAGE}/
")
get_filename_component(plain ${OUT} NAME_WLE)
get_filename_component(outdir ${OUT} DIRECTORY)
file(WRITE ${outdir}/${plain} "${page}")
execute_process(COMMAND gzip -9nf ${outdir}/${plain} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${plain} failed")
endif()
