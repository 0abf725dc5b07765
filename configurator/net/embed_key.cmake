# Writes OUT, a header holding the public key of the file IN ("publisher.pub", one line of
# 64 hexadecimal digits) as the configurator's built-in publisher key.
file(READ "${IN}" key)
string(STRIP "${key}" key)
if(NOT key MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${IN} does not hold a public key made by updsign keygen")
endif()
string(LENGTH "${key}" length)
if(NOT length EQUAL 64)
    message(FATAL_ERROR "${IN} does not hold a public key made by updsign keygen")
endif()
file(WRITE "${OUT}.new"
    "#pragma once\n// Generated from ${IN}: the publisher key releases are checked against.\n"
    "inline constexpr const char* kBuiltinPublisherKey = \"${key}\";\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
