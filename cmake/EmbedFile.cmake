# Script mode: writes OUTPUT, a C++ source holding the bytes of INPUT unchanged.
file(READ ${INPUT} hex HEX)
file(SIZE ${INPUT} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT} at build time. Do not edit.
#include \"${HEADER}\"

namespace
{
    const unsigned char resource_${CLASS}_${SYMBOL}[] = {
    ${bytes} };
}

const char* ${CLASS}::${SYMBOL} = reinterpret_cast<const char*> (resource_${CLASS}_${SYMBOL});
const int ${CLASS}::${SYMBOL}Size = ${size};
")
