# Writes the digest text and the size of the built measurement library into
# a source file: the values the program expects. The digest text lists each
# byte's low nibble first, as the library check prints it.
file(MD5 "${LIB}" md5)
string(TOUPPER "${md5}" md5)
set(text "")
foreach(i RANGE 0 30 2)
    string(SUBSTRING "${md5}" ${i} 1 high)
    math(EXPR j "${i} + 1")
    string(SUBSTRING "${md5}" ${j} 1 low)
    string(APPEND text "${low}${high}")
endforeach()
file(SIZE "${LIB}" size)
file(WRITE "${OUT}.tmp" "// Generated from the built measurement library.\n#include \"MeasureLibrary.h\"\n"
    "namespace dlv::metrology {\nconst char* const kGaugekitDigest = \"${text}\";\n"
    "const long long kGaugekitSize = ${size};\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
